/*
 * Collects bundles in memory, then writes them with a signed manifest that describes them. Adding
 * a bundle checks its name and locations at once, so a clash is reported before any file is
 * written. Writing goes from content to pointer: bundle files first, then the manifest, its
 * signature and finally the version file.
 */
#include "engine/assets/package_writer.h"

#include <unordered_set>

#include "engine/assets/bundle_format.h"
#include "engine/assets/scramble.h"
#include "engine/core/errors.h"
#include "engine/io/bytes.h"
#include "engine/io/directory.h"
#include "engine/io/file.h"
#include "engine/io/path.h"
#include "engine/io/sha256.h"

namespace engine::assets {

// A temporary manifest is built only for its name checks, so a bad name throws here and not first
// in `Write`.
PackageWriter::PackageWriter(std::string packageName, std::string version)
    : packageName_(std::move(packageName)), version_(std::move(version)) {
  // The manifest checks the names with the same rule.
  (void)PackageManifest(packageName_, version_);
}

void PackageWriter::AddBundle(const BundleWriter& bundle) {
  if (!PackageFiles::IsValidName(bundle.Name())) {
    throw ArgumentError("'" + bundle.Name() + "' is not a valid bundle name");
  }
  // Holds the locations of earlier bundles only; those of the new bundle are not compared with
  // each other here.
  std::unordered_set<std::string> locations;
  for (const auto& b : bundles_) {
    if (b.name == bundle.Name()) {
      throw ArgumentError("The package already has a bundle named '" + bundle.Name() + "'");
    }
    for (const auto& a : b.assets) {
      locations.insert(a.location);
    }
  }
  // The bundle is serialised now, so later changes to the caller's writer do not reach the
  // package.
  Bundle added{bundle.Name(), bundle.ToBytes(), {}};
  for (const auto& entry : bundle.Entries()) {
    if (locations.count(entry.name) != 0) {
      throw ArgumentError("The location '" + entry.name + "' is in two bundles");
    }
    added.assets.push_back(ManifestAsset{entry.name, bundle.Name(), entry.type});
  }
  bundles_.push_back(std::move(added));
}

PackageManifest PackageWriter::Write(const std::string& folder, const SigningKey& key) const {
  io::Directory::CreateDirectory(folder);
  PackageManifest manifest(packageName_, version_);
  for (const auto& bundle : bundles_) {
    // Works on a copy: the CRC below needs the plain bytes, and another `Write` must start from
    // them too.
    std::vector<std::uint8_t> file = bundle.bytes;
    if (scrambleKey_) {
      XorBytes(file, *scrambleKey_);
    }
    ManifestBundle entry;
    entry.name = bundle.name;
    entry.size = file.size();
    entry.sha256 = io::Sha256::HashHex(file);
    entry.crc = detail::Crc32(bundle.bytes);
    // The file name contains hash digits, so it can only be formed after scrambling and hashing.
    entry.fileName = PackageFiles::BundleFileName(bundle.name, entry.sha256);
    io::File::WriteAllBytes(io::Path::Combine(folder, entry.fileName), file);
    manifest.AddBundle(std::move(entry));
  }
  for (const auto& bundle : bundles_) {
    for (const auto& asset : bundle.assets) {
      manifest.AddAsset(asset);
    }
  }
  const std::string json = manifest.ToJson();
  // The signature covers these exact bytes, so the same string is signed and written; a second
  // formatting that differed by one space would not verify.
  const SignatureBytes signature = key.Sign(io::AsBytes(json));
  io::File::WriteAllText(
      io::Path::Combine(folder, PackageFiles::ManifestFileName(packageName_, version_)), json);
  io::File::WriteAllText(
      io::Path::Combine(folder, PackageFiles::SignatureFileName(packageName_, version_)),
      PackageSignature::SignatureText(signature));
  io::File::WriteAllText(io::Path::Combine(folder, PackageFiles::VersionFileName(packageName_)),
                         version_ + "\n");
  return manifest;
}

} // namespace engine::assets
