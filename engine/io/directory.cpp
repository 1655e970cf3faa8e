#include "engine/io/directory.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/core/errors.h"

namespace engine::io {

bool Directory::Exists(std::string_view path) {
  if (path.empty()) {
    return false;
  }
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Directory::CreateDirectory(std::string_view path) {
  if (path.empty()) {
    throw ArgumentError("Path cannot be the empty string.");
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path), error);
  // create_directories answers "not a directory" or nothing at all for a file in the way.
  if (!Exists(path)) {
    const std::string reason = error ? error.message() : std::string("a file of that name exists");
    throw IOError("Could not create the folder '" + std::string(path) + "': " + reason);
  }
}

} // namespace engine::io
