#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_type.h"

namespace engine::assets {

/// One bundle file of a package as the manifest describes it.
struct ManifestBundle {
  /// The bundle's name (its writer's name), unique in the manifest.
  std::string name;
  /// The file's name on the server and in the cache, unique in the manifest.
  std::string fileName;
  /// Bytes of the file as stored (scrambled).
  std::uint64_t size = 0;
  /// SHA-256 of the file as stored, 64 lower-case hexadecimal digits.
  std::string sha256;
  /// CRC-32 of the bundle as the engine reads it (descrambled); the bundle loaders check it.
  std::uint32_t crc = 0;
};

/// One asset that a package offers: its location and the bundle that holds it under that name.
struct ManifestAsset {
  /// The location that loads ask for ("Assets/Prefab/X.prefab"), unique in the manifest.
  std::string location;
  /// The name of the bundle that holds the asset (the asset's name inside it is the location).
  std::string bundle;
  /// The stored kind.
  AssetType type = AssetType::TextAsset;
};

/// A package manifest: what one version of a package holds (docs/package-format.md). The
/// manifest file is its JSON text; the signature covers exactly those bytes.
class PackageManifest {
public:
  /// The manifest format version this engine writes and reads.
  static constexpr int kFormatVersion = 1;

  /// An empty manifest. ArgumentError unless both are valid names (`PackageFiles::IsValidName`).
  PackageManifest(std::string packageName, std::string version);

  /// Reads a manifest from its JSON text; `source` names it in error texts. FormatError saying
  /// what is wrong (not JSON, a missing or mistyped key, a bad name or hash, a duplicate, an
  /// asset of an unknown bundle).
  [[nodiscard]] static PackageManifest Parse(std::string_view json, const std::string& source);
  /// The manifest as JSON text (keys in a fixed order, one line per bundle and asset, a final
  /// line feed), which `Parse` reads back to an equal manifest.
  [[nodiscard]] std::string ToJson() const;

  /// The package the manifest belongs to.
  [[nodiscard]] const std::string& PackageName() const { return packageName_; }
  /// The package version it describes.
  [[nodiscard]] const std::string& Version() const { return version_; }
  /// Every bundle, in the order added.
  [[nodiscard]] const std::vector<ManifestBundle>& Bundles() const { return bundles_; }
  /// Every asset, in the order added.
  [[nodiscard]] const std::vector<ManifestAsset>& Assets() const { return assets_; }
  /// The bundle named `name`, or null. Valid until the manifest changes.
  [[nodiscard]] const ManifestBundle* FindBundle(const std::string& name) const;
  /// The bundle whose file is named `fileName`, or null. Valid until the manifest changes.
  [[nodiscard]] const ManifestBundle* FindBundleByFile(const std::string& fileName) const;
  /// The asset at `location`, or null. Valid until the manifest changes.
  [[nodiscard]] const ManifestAsset* FindAsset(const std::string& location) const;

  /// Adds a bundle. ArgumentError for a bad name, file name or hash, or a name or file name that
  /// the manifest already has.
  void AddBundle(ManifestBundle bundle);
  /// Adds an asset. ArgumentError for an empty location, one the manifest already has, a bundle
  /// it does not have, or the kind `Any`.
  void AddAsset(ManifestAsset asset);

  /// Whether both describe the same package, version, bundles and assets, in the same order.
  friend bool operator==(const PackageManifest& a, const PackageManifest& b);

private:
  std::string packageName_;
  std::string version_;
  std::vector<ManifestBundle> bundles_;
  std::vector<ManifestAsset> assets_;
  std::unordered_map<std::string, std::size_t> bundleIndex_;
  std::unordered_map<std::string, std::size_t> fileIndex_;
  std::unordered_map<std::string, std::size_t> assetIndex_;
};

/// Whether every field is equal.
[[nodiscard]] bool operator==(const ManifestBundle& a, const ManifestBundle& b);
/// Whether every field is equal.
[[nodiscard]] bool operator==(const ManifestAsset& a, const ManifestAsset& b);

/// File names and folder names of packages, on the server, in the app and in the cache.
class PackageFiles {
public:
  PackageFiles() = delete;

  /// Folder of the cache root that holds the verified bundle files.
  static constexpr const char* kCacheBundleFolder = "Bundles";
  /// Folder of the cache root that holds the active manifest, its signature and version file.
  static constexpr const char* kCacheManifestFolder = "Manifest";
  /// Folder of the cache root for downloads in progress; emptied when the package initialises.
  static constexpr const char* kCacheTempFolder = "Temp";
  /// The cache root's journal of verified files.
  static constexpr const char* kCacheJournalFile = "verified.journal";

  /// Whether `name` may name a package, a version or a bundle and so be part of a file name: 1 to
  /// 128 characters of A-Z, a-z, 0-9, ".", "_" and "-", not starting with ".".
  [[nodiscard]] static bool IsValidName(std::string_view name);
  /// `package` + ".version": a text file holding the current version and a line feed.
  [[nodiscard]] static std::string VersionFileName(const std::string& package);
  /// The version that a version file's `text` names: the text without surrounding spaces and
  /// line breaks, when that is a valid name (`IsValidName`); nothing otherwise.
  [[nodiscard]] static std::optional<std::string> ReadVersionText(std::string_view text);
  /// `package` + "_" + `version` + ".json".
  [[nodiscard]] static std::string ManifestFileName(const std::string& package,
                                                    const std::string& version);
  /// `package` + "_" + `version` + ".sig".
  [[nodiscard]] static std::string SignatureFileName(const std::string& package,
                                                     const std::string& version);
  /// `bundle` + "_" + the first 16 digits of `sha256` + ".bundle": a new content gets a new name,
  /// so servers and caches never confuse two versions of a bundle.
  [[nodiscard]] static std::string BundleFileName(const std::string& bundle,
                                                  const std::string& sha256);

  /// One file of a package's cache layout: where it goes under the cache root, and the file of
  /// the package output folder that it is a copy of.
  struct CacheFile {
    std::string cachePath;
    std::string outputFile;
  };
  /// The cache layout of `manifest` (what a first-install archive holds): every bundle file under
  /// "Bundles/", and the manifest, its signature and the version file under "Manifest/".
  [[nodiscard]] static std::vector<CacheFile> CacheLayout(const PackageManifest& manifest);
};

} // namespace engine::assets
