#pragma once

#include <string>
#include <vector>

namespace content_build {

/// One file to put into an archive.
struct ZipInput {
  /// The entry's name, folders separated by "/".
  std::string name;
  /// The file whose bytes the entry holds.
  std::string sourcePath;
};

/// Writes a new ZIP archive at `path` (replacing a file there) holding `files` in the given
/// order, deflated, every entry with the same fixed time so that the same files give the same
/// archive. IOError with libzip's reason when it cannot be written.
void WriteZip(const std::string& path, const std::vector<ZipInput>& files);

} // namespace content_build
