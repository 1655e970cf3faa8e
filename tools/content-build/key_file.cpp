#include "tools/content-build/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/io/file.h"

namespace content_build {

namespace {

// Creates `path` with exactly `mode`, failing when it exists, and writes `text` into it.
void WriteNewFile(const std::string& path, const std::string& text, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    throw engine::IOError("cannot create '" + path + "': " + std::strerror(errno));
  }
  // The umask may have taken bits away from a public key.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    ok = n > 0;
    done += ok ? static_cast<std::size_t>(n) : 0;
  }
  int error = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw engine::IOError("cannot write '" + path + "': " + std::strerror(error));
  }
}

} // namespace

engine::assets::SigningKey ReadKeyFile(const std::string& path) {
  std::string text = engine::io::File::ReadAllText(path);
  try {
    return engine::assets::SigningKey::FromText(text);
  } catch (const engine::FormatError&) {
    // The text is a secret: say what is wrong without echoing it.
    throw engine::FormatError("'" + path +
                              "' is not a signing key: expected 64 hex digits (made by "
                              "content-build --new-key)");
  }
}

void WriteKeyFiles(const std::string& path, const engine::assets::SigningKey& key) {
  std::string pubPath = path + ".pub";
  if (engine::io::File::Exists(pubPath)) {
    throw engine::IOError("cannot create '" + pubPath + "': a file is in the way");
  }
  WriteNewFile(path, key.ToText() + "\n", 0600);
  try {
    WriteNewFile(pubPath, key.PublicKeyText() + "\n", 0644);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

} // namespace content_build
