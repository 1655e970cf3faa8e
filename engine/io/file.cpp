/*
 * Handles whole files by path. Content is read and written through a FileStream that lives for one
 * call, while existence, length, deletion and moving ask the system directly and turn errno into
 * the engine's exceptions. Paths are copied into std::string before a system call, because a
 * string_view need not end in a null character.
 */
#include "engine/io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/core/errors.h"
#include "engine/io/file_stream.h"

namespace engine::io {

namespace {

[[noreturn]] void ThrowNotFound(const std::string& path) {
  throw FileNotFoundError("Could not find file '" + path + "'.");
}

[[noreturn]] void ThrowError(int error, const std::string& path) {
  throw IOError(std::generic_category().message(error) + " : '" + path + "'");
}

void CheckPath(std::string_view path) {
  if (path.empty()) {
    throw ArgumentError("Empty path name is not legal.");
  }
}

} // namespace

// stat follows symbolic links, so a link to nothing counts as missing. Pipes and devices count as
// files, since just folders are excluded.
bool File::Exists(std::string_view path) {
  if (path.empty()) {
    return false;
  }
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::int64_t File::Length(std::string_view path) {
  CheckPath(path);
  const std::string name(path);
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) {
      ThrowNotFound(name);
    }
    ThrowError(errno, name);
  }
  if (S_ISDIR(st.st_mode)) {
    ThrowNotFound(name);
  }
  return st.st_size;
}

std::vector<std::uint8_t> File::ReadAllBytes(std::string_view path) {
  FileStream stream(std::string(path), FileMode::Open, FileAccess::Read);
  std::vector<std::uint8_t> bytes;
  // Sizing the buffer up front lets a regular file be read straight into place. A pipe leaves it
  // empty and is read by the second loop.
  if (stream.CanSeek()) {
    bytes.resize(static_cast<std::size_t>(stream.Length()));
  }
  std::size_t size = 0;
  while (size < bytes.size()) {
    const std::size_t n = stream.Read(bytes, size, bytes.size() - size);
    // The file shrank after its length was taken; size keeps the true count and the final resize
    // cuts the rest. With 60 of 100 bytes read, the block below is skipped.
    if (n == 0) {
      break;
    }
    size += n;
  }
  // Also reached by files that report length 0 yet have content, such as those under /proc.
  if (size == bytes.size()) {
    // The file grew since its length was taken, or its length is unknown (a pipe).
    std::uint8_t more[16384];
    for (std::size_t n; (n = stream.Read(more, 0, sizeof more)) != 0;) {
      bytes.insert(bytes.end(), more, more + n);
    }
    size = bytes.size();
  }
  bytes.resize(size);
  return bytes;
}

std::string File::ReadAllText(std::string_view path) {
  const std::vector<std::uint8_t> bytes = ReadAllBytes(path);
  std::size_t start = 0;
  // The length test comes first so that short files are not indexed past their end. EF BB BF 41
  // gives "A".
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    start = 3;
  }
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
}

void File::WriteAllBytes(std::string_view path, std::span<const std::uint8_t> bytes) {
  FileStream stream(std::string(path), FileMode::Create, FileAccess::Write);
  stream.Write(bytes, 0, bytes.size());
  // Closed explicitly because the destructor drops errors, and a failure reported at closing would
  // be lost.
  stream.Close();
}

void File::WriteAllText(std::string_view path, std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  WriteAllBytes(path, bytes);
}

void File::AppendAllText(std::string_view path, std::string_view text) {
  FileStream stream(std::string(path), FileMode::Append, FileAccess::Write);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  stream.Write(bytes, 0, bytes.size());
  // As in WriteAllBytes, an explicit Close lets its error reach the caller.
  stream.Close();
}

void File::Delete(std::string_view path) {
  CheckPath(path);
  const std::string name(path);
  if (::unlink(name.c_str()) == 0) {
    return;
  }
  switch (errno) {
  case ENOENT:
  case ENOTDIR:
    return;
  case EISDIR:
    throw IOError("Access to the path '" + name + "' is denied: it is a folder.");
  default:
    ThrowError(errno, name);
  }
}

void File::Move(std::string_view source, std::string_view destination, bool overwrite) {
  CheckPath(source);
  CheckPath(destination);
  const std::string from(source);
  const std::string to(destination);
  struct stat st {};
  // Checking the source first lets a later ENOENT be blamed on the destination.
  if (::stat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    ThrowNotFound(from);
  }
  // RENAME_NOREPLACE makes the existence check and the rename one step, so no other process can
  // create the destination in between.
  int rc = overwrite ? ::rename(from.c_str(), to.c_str())
                     : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && !overwrite && errno == EINVAL) {
    // The file system cannot refuse to replace; check first, then rename.
    if (::lstat(to.c_str(), &st) == 0) {
      // Set by hand so that the switch below reports this case just as it does the kernel's own
      // refusal.
      errno = EEXIST;
    } else {
      rc = ::rename(from.c_str(), to.c_str());
    }
  }
  if (rc == 0) {
    return;
  }
  switch (errno) {
  case EEXIST:
    throw IOError("Cannot create '" + to + "' because a file or folder with the same name " +
                  "already exists.");
  case ENOENT:
  case ENOTDIR:
    throw FileNotFoundError("Could not find a part of the path '" + to + "'.");
  // A rename cannot cross file systems, so the file is copied and the source then removed. The ban
  // on replacing is carried by the copy options: with none, copy_file reports an existing
  // destination as an error.
  case EXDEV: {
    std::error_code error;
    const auto options = overwrite ? std::filesystem::copy_options::overwrite_existing
                                   : std::filesystem::copy_options::none;
    if (!std::filesystem::copy_file(from, to, options, error) || error) {
      throw IOError("Could not move '" + from + "' to '" + to + "': " + error.message());
    }
    // The source goes only after a complete copy; if removing it fails, both files remain.
    if (::unlink(from.c_str()) != 0) {
      ThrowError(errno, from);
    }
    return;
  }
  default:
    throw IOError("Could not move '" + from + "' to '" + to +
                  "': " + std::generic_category().message(errno));
  }
}

} // namespace engine::io
