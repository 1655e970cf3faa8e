#include "engine/io/file_write.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace engine::io::detail {

int WriteAll(int fd, const std::uint8_t* data, std::size_t count, std::int64_t position) {
  while (count > 0) {
    const std::size_t piece = std::min(count, kLargestWrite);
    const ssize_t n =
        position >= 0 ? ::pwrite(fd, data, piece, position) : ::write(fd, data, piece);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (n == 0) {
      return EIO;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
    if (position >= 0) {
      position += n;
    }
  }
  return 0;
}

} // namespace engine::io::detail
