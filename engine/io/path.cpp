/*
 * Splits and joins paths as text, mostly by looking for the last slash. Extensions are sought in
 * the result of GetFileName, so a dot in a folder name does not count.
 */
#include "engine/io/path.h"

#include <filesystem>

#include "engine/core/errors.h"

namespace engine::io {

std::string Path::GetDirectoryName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {};
  }
  // A run of slashes counts as one separator: in "a//b" the last slash is at 2 and end drops to 1,
  // which gives "a".
  std::size_t end = slash;
  while (end > 0 && path[end - 1] == '/') {
    --end;
  }
  if (end == 0) {
    // "/a" lives in the root; "/" itself has no folder.
    return slash + 1 == path.size() ? std::string() : std::string("/");
  }
  return std::string(path.substr(0, end));
}

std::string Path::GetFileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Path::GetFileNameWithoutExtension(std::string_view path) {
  std::string name = GetFileName(path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    name.resize(dot);
  }
  return name;
}

std::string Path::GetExtension(std::string_view path) {
  const std::string name = GetFileName(path);
  const std::size_t dot = name.rfind('.');
  // "a." has no extension here, yet GetFileNameWithoutExtension still drops its dot, so the two
  // results do not always add up to the name.
  if (dot == std::string::npos || dot + 1 == name.size()) {
    return {};
  }
  return name.substr(dot);
}

bool Path::IsPathRooted(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string Path::GetFullPath(std::string_view path) {
  if (path.empty()) {
    throw ArgumentError("The path is empty.");
  }
  // A trailing slash can remain: "a/b/.." ends in "a/".
  return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

std::string Path::CombineAll(std::initializer_list<std::string_view> parts) {
  std::string result;
  for (std::string_view part : parts) {
    if (part.empty()) {
      continue;
    }
    // The first part that is not empty is taken as it stands, so "" and "b" give "b", not "/b";
    // back() below then never meets an empty string.
    if (IsPathRooted(part) || result.empty()) {
      result.assign(part);
    } else {
      if (result.back() != '/') {
        result += '/';
      }
      result += part;
    }
  }
  return result;
}

} // namespace engine::io
