/*
 * Copies between two streams through their virtual Read and Write, and gives derived streams a
 * range check for their buffers.
 */
#include "engine/io/stream.h"

#include <memory>

#include "engine/core/errors.h"

namespace engine::io {

void Stream::CopyTo(Stream& destination, std::size_t bufferSize) {
  if (bufferSize == 0) {
    throw ArgumentError("Positive number required: bufferSize");
  }
  // Both ends are checked before the first read, so a refused copy leaves the source where it was.
  if (!CanRead()) {
    throw NotImplementedError("Stream does not support reading.");
  }
  if (!destination.CanWrite()) {
    throw NotImplementedError("Stream does not support writing.");
  }
  // Not initialised: every byte that is written was read first.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bufferSize]);
  std::span<std::uint8_t> buffer(block.get(), bufferSize);
  for (;;) {
    const std::size_t n = Read(buffer, 0, bufferSize);
    if (n == 0) {
      return;
    }
    destination.Write(buffer, 0, n);
  }
}

void Stream::CheckRange(std::size_t size, std::size_t offset, std::size_t count) {
  // Subtracting cannot wrap once offset <= size, while offset + count could: 4 plus the largest
  // size_t is 3.
  if (offset > size || count > size - offset) {
    throw ArgumentError("Offset and length were out of bounds for the buffer.");
  }
}

} // namespace engine::io
