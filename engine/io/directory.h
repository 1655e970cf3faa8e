#pragma once

#include <string_view>

namespace engine::io {

/// Folder operations by path.
class Directory {
public:
  Directory() = delete;

  /// Whether `path` names an existing folder. Never throws.
  [[nodiscard]] static bool Exists(std::string_view path);
  /// Creates the folder and any missing parents; an existing folder is fine. IOError naming
  /// the path when it cannot be made (for example, a file is in the way).
  static void CreateDirectory(std::string_view path);
};

} // namespace engine::io
