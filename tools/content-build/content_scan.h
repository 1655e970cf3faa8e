#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace content_build {

/// How a content file enters a bundle.
enum class AssetKind {
  /// A ".prefab" file: an object template (JSON).
  ObjectTemplate,
  /// Any other file: a text asset holding the file's bytes.
  TextAsset,
};

/// One file of the content folder, read and checked.
struct ContentFile {
  /// Its path inside the content folder with "/" between folders ("Assets/Prefab/A.prefab").
  std::string location;
  AssetKind kind = AssetKind::TextAsset;
  std::vector<std::uint8_t> bytes;
};

/// The checked content of a content folder.
struct Content {
  /// The package's files: everything under "Assets/", sorted by location (ordinal).
  std::vector<ContentFile> packageFiles;
  /// The launcher helper's bundles: the files directly in "AssetBundles/", sorted by location.
  std::vector<ContentFile> offsetBundleFiles;
};

/// Where the hot-update content sits in a package.
inline constexpr const char* kModuleImageFolder = "Assets/Hofix_DLL/";
inline constexpr const char* kModuleImageExtension = ".bytes";
inline constexpr const char* kHotUpdateModuleLocation = "Assets/HotUpdatebytes/HotUpdate.dll.bytes";

/// Reads every file of `folder` (names starting with "." are skipped, folders too) and checks
/// it: locations unique when upper and lower case are not told apart; everything under
/// "Assets/" or directly in "AssetBundles/"; ".prefab" files valid object templates; files in
/// "Assets/Hofix_DLL/" valid module images named "<module name>.bytes"; the hot-update module a
/// shared library; at least one package file. FileNotFoundError, IOError or FormatError naming
/// the file and what is wrong.
[[nodiscard]] Content ScanContent(const std::string& folder);

} // namespace content_build
