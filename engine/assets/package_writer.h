#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/bundle_writer.h"
#include "engine/assets/package_manifest.h"
#include "engine/assets/package_signature.h"

namespace engine::assets {

/// Writes one version of a package as a server (or the app's built-in folder) serves it: the
/// bundle files, the manifest, its signature and the version file (docs/package-format.md).
/// Every asset of a bundle is offered at the location equal to its name.
class PackageWriter {
public:
  /// A package `packageName` at `version`. ArgumentError unless both are valid names.
  PackageWriter(std::string packageName, std::string version);

  /// Adds `bundle`, whose assets' names are their locations. ArgumentError for a bundle name that
  /// is not a valid name or is already added, and for a location that an earlier bundle has.
  void AddBundle(const BundleWriter& bundle);
  /// Bundle files are XORed with `key` byte by byte (none by default). The manifest's size and
  /// SHA-256 are those of the scrambled file; its CRC is that of the bundle itself.
  void ScrambleKey(std::optional<std::uint8_t> key) { scrambleKey_ = key; }

  /// Writes every file into `folder` (created with its parents when missing), the version file
  /// last, so a reader that sees the new version finds its manifest; answers the manifest.
  /// IOError when a file cannot be written.
  PackageManifest Write(const std::string& folder, const SigningKey& key) const;

private:
  struct Bundle {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::vector<ManifestAsset> assets;
  };

  std::string packageName_;
  std::string version_;
  std::optional<std::uint8_t> scrambleKey_;
  std::vector<Bundle> bundles_;
};

} // namespace engine::assets
