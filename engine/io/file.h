#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::io {

/// Whole-file operations by path. Errors name the path: FileNotFoundError when a file that must
/// exist is missing, IOError for other failures.
class File {
public:
  File() = delete;

  /// Whether `path` names an existing file (a folder is not a file). Never throws.
  [[nodiscard]] static bool Exists(std::string_view path);
  /// The file's length in bytes.
  [[nodiscard]] static std::int64_t Length(std::string_view path);
  /// The whole file as bytes.
  [[nodiscard]] static std::vector<std::uint8_t> ReadAllBytes(std::string_view path);
  /// The whole file as UTF-8 text; a leading UTF-8 byte-order mark is dropped.
  [[nodiscard]] static std::string ReadAllText(std::string_view path);
  /// Creates or replaces the file with `bytes`.
  static void WriteAllBytes(std::string_view path, std::span<const std::uint8_t> bytes);
  /// Creates or replaces the file with `text` (UTF-8, no byte-order mark).
  static void WriteAllText(std::string_view path, std::string_view text);
  /// Appends `text` to the file, creating it when it is missing.
  static void AppendAllText(std::string_view path, std::string_view text);
  /// Deletes the file; a missing file is not an error. IOError for a folder.
  static void Delete(std::string_view path);
  /// Moves (renames) `source` to `destination`, also across file systems. An existing
  /// destination is an IOError unless `overwrite` is set, in which case it is replaced
  /// atomically where the file system allows.
  static void Move(std::string_view source, std::string_view destination, bool overwrite = false);
};

} // namespace engine::io
