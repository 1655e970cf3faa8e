/*
 * Builds, reads and writes the manifest that lists a package's bundles and the assets inside them,
 * and defines the naming rules for the package's files. `Parse` uses `Reader` to check the JSON's
 * shape, then passes the entries to the same constructor, `AddBundle` and `AddAsset` that code
 * building a manifest by hand would call, so the content rules live in one place. Bundles must be
 * added before the assets that name them. Lookups go through maps from a name to a position in the
 * lists, and the lists keep the order of adding, which `ToJson` and the comparison follow.
 */
#include "engine/assets/package_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "engine/core/errors.h"

namespace engine::assets {

namespace {

using Json = nlohmann::json;

// Upper case is refused because hashes are compared as plain text, so one hash must have one
// spelling.
bool IsSha256(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Fetches typed members of JSON objects and turns each mismatch into a `FormatError` that names
// the source and the place, such as "bundle 2".
class Reader {
public:
  explicit Reader(const std::string& source) : source_(source) {}

  // Never returns, so callers can use a value right after the check that guards it.
  [[noreturn]] void Fail(const std::string& what) const {
    throw FormatError("The manifest " + source_ + " is not valid: " + what);
  }

  // The reference points into the parsed document and is valid only as long as that is.
  const Json& Member(const Json& object, const char* key, const std::string& where) const {
    auto it = object.find(key);
    if (it == object.end()) {
      Fail(where + " has no \"" + key + "\"");
    }
    return *it;
  }

  std::string Text(const Json& object, const char* key, const std::string& where) const {
    const Json& value = Member(object, key, where);
    if (!value.is_string()) {
      Fail(where + "'s \"" + key + "\" is not a text");
    }
    return value.get<std::string>();
  }

  // Negative numbers, fractions and exponent forms such as 1e3 are refused, because the parser
  // does not store them as unsigned integers. The upper bound lets callers narrow the result
  // without loss.
  std::uint64_t Unsigned(const Json& object, const char* key, const std::string& where,
                         std::uint64_t max) const {
    const Json& value = Member(object, key, where);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
      Fail(where + "'s \"" + key + "\" is not a whole number from 0 to " + std::to_string(max));
    }
    return value.get<std::uint64_t>();
  }

private:
  // A reference, so the source string must outlive the reader.
  const std::string& source_;
};

} // namespace

bool operator==(const ManifestBundle& a, const ManifestBundle& b) {
  return a.name == b.name && a.fileName == b.fileName && a.size == b.size && a.sha256 == b.sha256 &&
         a.crc == b.crc;
}

bool operator==(const ManifestAsset& a, const ManifestAsset& b) {
  return a.location == b.location && a.bundle == b.bundle && a.type == b.type;
}

// The lists are compared in order: the same bundles added in another order make a different
// manifest. The lookup maps follow from the lists and need no comparison.
bool operator==(const PackageManifest& a, const PackageManifest& b) {
  return a.packageName_ == b.packageName_ && a.version_ == b.version_ && a.bundles_ == b.bundles_ &&
         a.assets_ == b.assets_;
}

PackageManifest::PackageManifest(std::string packageName, std::string version)
    : packageName_(std::move(packageName)), version_(std::move(version)) {
  // Both texts become parts of file names. The checks read the members because the parameters have
  // been moved from.
  if (!PackageFiles::IsValidName(packageName_)) {
    throw ArgumentError("'" + packageName_ + "' is not a valid package name");
  }
  if (!PackageFiles::IsValidName(version_)) {
    throw ArgumentError("'" + version_ + "' is not a valid package version");
  }
}

// Checks come before the first change, so a refused bundle leaves the manifest as it was. `size`
// and `crc` are taken as given.
void PackageManifest::AddBundle(ManifestBundle bundle) {
  if (!PackageFiles::IsValidName(bundle.name)) {
    throw ArgumentError("'" + bundle.name + "' is not a valid bundle name");
  }
  if (!PackageFiles::IsValidName(bundle.fileName)) {
    throw ArgumentError("'" + bundle.fileName + "' is not a valid bundle file name");
  }
  if (!IsSha256(bundle.sha256)) {
    throw ArgumentError("The SHA-256 of bundle '" + bundle.name +
                        "' is not 64 lower-case hexadecimal digits");
  }
  if (bundleIndex_.count(bundle.name) != 0) {
    throw ArgumentError("The manifest already has a bundle named '" + bundle.name + "'");
  }
  // Two bundles sharing a file name would claim the same file in the cache, even if their bundle
  // names differ.
  if (fileIndex_.count(bundle.fileName) != 0) {
    throw ArgumentError("The manifest already has a bundle file named '" + bundle.fileName + "'");
  }
  // The size before the push is the new entry's position: 0 for the first bundle. Both maps must
  // be filled before `bundles_` grows.
  bundleIndex_.emplace(bundle.name, bundles_.size());
  fileIndex_.emplace(bundle.fileName, bundles_.size());
  bundles_.push_back(std::move(bundle));
}

void PackageManifest::AddAsset(ManifestAsset asset) {
  if (asset.location.empty()) {
    throw ArgumentError("An asset location must not be empty");
  }
  if (assetIndex_.count(asset.location) != 0) {
    throw ArgumentError("The manifest already has an asset at '" + asset.location + "'");
  }
  // The bundle has to be present already, so a manifest never holds an asset without its bundle.
  if (bundleIndex_.count(asset.bundle) == 0) {
    throw ArgumentError("The asset '" + asset.location + "' names the unknown bundle '" +
                        asset.bundle + "'");
  }
  // `Any` is no concrete kind, and `Parse` would not accept it back.
  if (asset.type == AssetType::Any) {
    throw ArgumentError("The asset '" + asset.location + "' has no kind");
  }
  assetIndex_.emplace(asset.location, assets_.size());
  assets_.push_back(std::move(asset));
}

// Null for an unknown name. The maps store positions, so entries of `bundles_` must not be removed
// or reordered without rebuilding both maps. The pointer refers into this manifest and must not
// outlive it.
const ManifestBundle* PackageManifest::FindBundle(const std::string& name) const {
  auto it = bundleIndex_.find(name);
  return it == bundleIndex_.end() ? nullptr : &bundles_[it->second];
}

const ManifestBundle* PackageManifest::FindBundleByFile(const std::string& fileName) const {
  auto it = fileIndex_.find(fileName);
  return it == fileIndex_.end() ? nullptr : &bundles_[it->second];
}

const ManifestAsset* PackageManifest::FindAsset(const std::string& location) const {
  auto it = assetIndex_.find(location);
  return it == assetIndex_.end() ? nullptr : &assets_[it->second];
}

PackageManifest PackageManifest::Parse(std::string_view json, const std::string& source) {
  Reader reader(source);
  Json document;
  try {
    document = Json::parse(json);
  } catch (const Json::exception& e) {
    reader.Fail(std::string("it is not JSON (") + e.what() + ")");
  }
  if (!document.is_object()) {
    reader.Fail("it is not a JSON object");
  }
  // Read before the other members, so a manifest of another format gets a message about its format
  // and not about some missing member.
  const std::uint64_t format =
      reader.Unsigned(document, "format", "the manifest", std::numeric_limits<int>::max());
  if (format != kFormatVersion) {
    reader.Fail("it has format " + std::to_string(format) + "; this engine reads format " +
                std::to_string(kFormatVersion));
  }
  // The constructor, `AddBundle` and `AddAsset` throw `ArgumentError` for bad content; the handler
  // below rewords it as a format error that names the source.
  try {
    PackageManifest manifest(reader.Text(document, "package", "the manifest"),
                             reader.Text(document, "version", "the manifest"));
    const Json& bundles = reader.Member(document, "bundles", "the manifest");
    const Json& assets = reader.Member(document, "assets", "the manifest");
    if (!bundles.is_array() || !assets.is_array()) {
      reader.Fail("\"bundles\" and \"assets\" must be arrays");
    }
    for (std::size_t i = 0; i < bundles.size(); ++i) {
      const Json& b = bundles[i];
      // Counted from 0, so the third entry is reported as "bundle 2".
      const std::string where = "bundle " + std::to_string(i);
      if (!b.is_object()) {
        reader.Fail(where + " is not an object");
      }
      ManifestBundle bundle;
      bundle.name = reader.Text(b, "name", where);
      bundle.fileName = reader.Text(b, "file", where);
      // Capped at the signed 64-bit maximum, so the size also fits signed file sizes.
      bundle.size = reader.Unsigned(b, "size", where, std::numeric_limits<std::int64_t>::max());
      bundle.sha256 = reader.Text(b, "sha256", where);
      // The bound is the largest 32-bit value, so the cast loses nothing.
      bundle.crc = static_cast<std::uint32_t>(reader.Unsigned(b, "crc", where, 0xFFFFFFFFu));
      manifest.AddBundle(std::move(bundle));
    }
    // Runs after the bundles because `AddAsset` looks up the bundle's name. The order of the two
    // arrays in the text does not matter.
    for (std::size_t i = 0; i < assets.size(); ++i) {
      const Json& a = assets[i];
      const std::string where = "asset " + std::to_string(i);
      if (!a.is_object()) {
        reader.Fail(where + " is not an object");
      }
      ManifestAsset asset;
      asset.location = reader.Text(a, "location", where);
      asset.bundle = reader.Text(a, "bundle", where);
      // Must match a type name exactly, including case. A new asset kind needs a branch here, or
      // manifests that `ToJson` writes with it cannot be read back.
      const std::string type = reader.Text(a, "type", where);
      if (type == AssetTypeName(AssetType::TextAsset)) {
        asset.type = AssetType::TextAsset;
      } else if (type == AssetTypeName(AssetType::ObjectTemplate)) {
        asset.type = AssetType::ObjectTemplate;
      } else {
        reader.Fail(where + " has the unknown type \"" + type + "\"");
      }
      manifest.AddAsset(std::move(asset));
    }
    return manifest;
  } catch (const ArgumentError& e) {
    reader.Fail(e.what());
  }
}

// Written by hand to fix the order of the members and to put one entry on a line, so equal
// manifests give equal text. It writes each member that `Parse` requires; a member added to one
// must be added to the other.
std::string PackageManifest::ToJson() const {
  // Lets the JSON library add the quotes and escapes, which matters for locations, as they may
  // hold any characters. Text that is not valid UTF-8 makes `dump` throw.
  auto text = [](const std::string& s) { return Json(s).dump(); };
  std::string out = "{\n\"format\": " + std::to_string(kFormatVersion) + ",\n";
  out += "\"package\": " + text(packageName_) + ",\n";
  out += "\"version\": " + text(version_) + ",\n";
  out += "\"bundles\": [";
  for (std::size_t i = 0; i < bundles_.size(); ++i) {
    const auto& b = bundles_[i];
    // The comma goes before every entry but the first, so none trails the last one.
    out += i == 0 ? "\n" : ",\n";
    out += "{\"name\": " + text(b.name) + ", \"file\": " + text(b.fileName) +
           ", \"size\": " + std::to_string(b.size) + ", \"sha256\": " + text(b.sha256) +
           ", \"crc\": " + std::to_string(b.crc) + "}";
  }
  // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
  out += bundles_.empty() ? "],\n" : "\n],\n";
  out += "\"assets\": [";
  for (std::size_t i = 0; i < assets_.size(); ++i) {
    const auto& a = assets_[i];
    out += i == 0 ? "\n" : ",\n";
    out += "{\"location\": " + text(a.location) + ", \"bundle\": " + text(a.bundle) +
           ", \"type\": " + text(AssetTypeName(a.type)) + "}";
  }
  out += assets_.empty() ? "]\n}\n" : "\n]\n}\n";
  return out;
}

// Makes a name usable as a single path component: slashes are not in the permitted set, and
// refusing a leading dot rules out "." and "..". So "main_1.0" passes, while "../x" and "a/b"
// fail. Lengths run from 1 to 128.
bool PackageFiles::IsValidName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

std::string PackageFiles::VersionFileName(const std::string& package) {
  return package + ".version";
}

// Trims white space at both ends, such as the newline that `WriteManifest` adds. In " 1.2\r\n" the
// first kept character is at 1 and the last at 3, so 3 - 1 + 1 = 3 characters remain. White space
// inside the version fails the name check.
std::optional<std::string> PackageFiles::ReadVersionText(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view version = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  if (!IsValidName(version)) {
    return std::nullopt;
  }
  return std::string(version);
}

// Package "Main" at version "1.2" gives "Main_1.2.json". `PackageCache::WriteManifest` finds
// outdated files by the package name and underscore in front and by the ending, so a change here
// must be made there too.
std::string PackageFiles::ManifestFileName(const std::string& package, const std::string& version) {
  return package + "_" + version + ".json";
}

std::string PackageFiles::SignatureFileName(const std::string& package,
                                            const std::string& version) {
  return package + "_" + version + ".sig";
}

// Part of the hash goes into the name, so changed content gets a new file name and old and new
// files can lie side by side. The additions take 1 + 16 + 7 = 24 characters, so a bundle name over
// 104 characters gives a file name that `IsValidName` refuses.
std::string PackageFiles::BundleFileName(const std::string& bundle, const std::string& sha256) {
  return bundle + "_" + sha256.substr(0, 16) + ".bundle";
}

// Pairs each file's path relative to the cache folder with its plain name. The 3 extra places are
// for the manifest, its signature and the version file, so two bundles give five entries. The
// folders and names must agree with those `PackageCache` uses, or it would not find the files.
std::vector<PackageFiles::CacheFile> PackageFiles::CacheLayout(const PackageManifest& manifest) {
  std::vector<CacheFile> files;
  files.reserve(manifest.Bundles().size() + 3);
  const std::string bundles = std::string(kCacheBundleFolder) + "/";
  const std::string manifests = std::string(kCacheManifestFolder) + "/";
  for (const auto& bundle : manifest.Bundles()) {
    files.push_back({bundles + bundle.fileName, bundle.fileName});
  }
  for (const std::string& name : {ManifestFileName(manifest.PackageName(), manifest.Version()),
                                  SignatureFileName(manifest.PackageName(), manifest.Version()),
                                  VersionFileName(manifest.PackageName())}) {
    files.push_back({manifests + name, name});
  }
  return files;
}

} // namespace engine::assets
