#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace engine::io {

/// Text operations on paths with "/" between folders. Nothing here touches the file system
/// except GetFullPath, which reads the current folder.
class Path {
public:
  Path() = delete;

  /// The folder part: everything before the last "/", without trailing "/" ("a/b.txt" gives
  /// "a", "/a" gives "/"). Empty when there is no folder part or the path is a root.
  [[nodiscard]] static std::string GetDirectoryName(std::string_view path);
  /// The part after the last "/" ("a/b.txt" gives "b.txt", "a/" gives "").
  [[nodiscard]] static std::string GetFileName(std::string_view path);
  /// The file name without its last extension ("a/b.tar.gz" gives "b.tar", ".rc" gives "").
  [[nodiscard]] static std::string GetFileNameWithoutExtension(std::string_view path);
  /// The file name's last extension with its dot ("b.txt" gives ".txt"); empty when there is
  /// none or the name ends in a dot.
  [[nodiscard]] static std::string GetExtension(std::string_view path);
  /// Whether the path starts at the root ("/").
  [[nodiscard]] static bool IsPathRooted(std::string_view path);
  /// The absolute form of `path` (against the current folder) with "." and ".." resolved by
  /// text, links not followed. ArgumentError for an empty path.
  [[nodiscard]] static std::string GetFullPath(std::string_view path);

  /// Joins the parts with "/" where one is missing; an empty part is skipped and a rooted part
  /// starts over ("a", "b", "c" gives "a/b/c"; "a", "/b" gives "/b").
  template <typename... Parts>
  [[nodiscard]] static std::string Combine(std::string_view first, std::string_view second,
                                           const Parts&... more) {
    return CombineAll({first, second, std::string_view(more)...});
  }

private:
  static std::string CombineAll(std::initializer_list<std::string_view> parts);
};

} // namespace engine::io
