#include "tools/content-build/package_builder.h"

#include <filesystem>
#include <map>

#include "engine/assets/bundle_writer.h"
#include "engine/assets/package_manifest.h"
#include "engine/assets/package_writer.h"
#include "engine/core/errors.h"
#include "engine/hotupdate/build_constants.h"
#include "engine/io/bytes.h"
#include "engine/io/directory.h"
#include "engine/io/file.h"
#include "engine/io/path.h"
#include "engine/io/sha256.h"
#include "tools/content-build/content_scan.h"
#include "tools/content-build/key_file.h"
#include "tools/content-build/staged_output.h"
#include "tools/content-build/zip_writer.h"

namespace content_build {

namespace {

using engine::assets::BundleWriter;
using engine::assets::PackageFiles;
using engine::assets::PackageManifest;
using engine::hotupdate::BuildConstants;

constexpr const char* kPackageName = "DefaultPackage";
// Bundle names stay well inside the manifest's 128-character limit once the file name's hash
// is appended.
constexpr std::size_t kMaxBundleNameLength = 96;
constexpr const char* kOffsetBundleOutputFolder = "AssetBundles";
constexpr const char* kArchiveStagedName = "first-install.zip";

// The bundle of a package file: every file of one folder goes into one bundle, named after the
// folder in lower case with "/" and characters that file names cannot hold turned into "_".
std::string BundleNameOf(const std::string& location) {
  std::string folder = location.substr(0, location.rfind('/'));
  std::string name;
  for (unsigned char c : folder) {
    if (c >= 'A' && c <= 'Z') {
      name += static_cast<char>(c + ('a' - 'A'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.') {
      name += static_cast<char>(c);
    } else {
      name += '_';
    }
  }
  if (name.size() > kMaxBundleNameLength) {
    // Long folders keep a readable start and a hash that keeps them apart.
    name = name.substr(0, kMaxBundleNameLength - 17) + "-" +
           engine::io::Sha256::HashHex(folder).substr(0, 16);
  }
  return name;
}

// A version made from the content alone: the same content gives the same version.
std::string ContentVersion(const Content& content) {
  engine::io::Sha256 hash;
  for (const auto& file : content.packageFiles) {
    hash.Update(file.location);
    hash.Update(std::string_view("\n", 1));
    hash.Update(engine::io::Sha256::HashHex(file.bytes));
    hash.Update(std::string_view(file.kind == AssetKind::ObjectTemplate ? "T\n" : "X\n"));
  }
  return hash.FinalHex().substr(0, 16);
}

void AddAsset(BundleWriter& writer, const ContentFile& file, const std::string& name) {
  if (file.kind == AssetKind::ObjectTemplate) {
    writer.AddObjectTemplate(name, engine::io::AsText(file.bytes));
  } else {
    writer.AddTextAsset(name, std::span<const std::uint8_t>(file.bytes));
  }
}

using BundleGroups = std::map<std::string, std::vector<const ContentFile*>>;

// Groups the package files by bundle, keeping the files of each in location order.
// FormatError when two folders would share a bundle name.
BundleGroups GroupByBundle(const Content& content) {
  BundleGroups groups;
  std::map<std::string, std::string> folderOfBundle;
  for (const auto& file : content.packageFiles) {
    auto bundle = BundleNameOf(file.location);
    auto folderName = file.location.substr(0, file.location.rfind('/'));
    auto [it, fresh] = folderOfBundle.emplace(bundle, folderName);
    if (!fresh && it->second != folderName) {
      throw engine::FormatError("folders '" + it->second + "' and '" + folderName +
                                "' give the same bundle name '" + bundle + "'; rename one of them");
    }
    groups[bundle].push_back(&file);
  }
  return groups;
}

// Writes the package files into `folder`; answers the manifest.
PackageManifest WritePackage(const BundleGroups& groups, const std::string& version,
                             const engine::assets::SigningKey& key, const std::string& folder,
                             BuildReport& report) {
  engine::assets::PackageWriter writer(kPackageName, version);
  writer.ScrambleKey(BuildConstants::kBundleScrambleKey);
  for (const auto& [bundle, files] : groups) {
    BundleWriter bundleWriter(bundle);
    for (const auto* file : files) {
      AddAsset(bundleWriter, *file, file->location);
    }
    writer.AddBundle(bundleWriter);
  }
  auto manifest = writer.Write(folder, key);
  for (const auto& bundle : manifest.Bundles()) {
    report.bundles.push_back(bundle.fileName);
  }
  return manifest;
}

// The launcher helper's bundles: one per file, not scrambled, starting at the fixed offset.
void WriteOffsetBundles(const Content& content, const std::string& folder,
                        std::vector<std::string>& names) {
  engine::io::Directory::CreateDirectory(folder);
  for (const auto& file : content.offsetBundleFiles) {
    auto fileName = engine::io::Path::GetFileNameWithoutExtension(file.location);
    std::string name;
    for (char c : fileName) {
      name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    BundleWriter writer(name);
    AddAsset(writer, file, name);
    auto bundle = writer.ToBytes();
    std::vector<std::uint8_t> bytes(BuildConstants::kOffsetBundleOffset, 0);
    bytes.insert(bytes.end(), bundle.begin(), bundle.end());
    auto outName = name + BuildConstants::kOffsetBundleExtension;
    engine::io::File::WriteAllBytes(folder + "/" + outName, bytes);
    names.push_back(outName);
  }
}

} // namespace

BuildReport BuildPackage(const Options& options) {
  // Everything that can be wrong with the input is found before anything is written.
  auto content = ScanContent(options.content);
  auto key = ReadKeyFile(options.key);
  auto groups = GroupByBundle(content);
  auto version = options.version.value_or(ContentVersion(content));
  if (!PackageFiles::IsValidName(version)) {
    throw engine::ArgumentError("version '" + version + "' cannot be part of a file name");
  }

  StagedOutput staged(options.out);
  BuildReport report;
  report.version = version;
  auto manifest = WritePackage(groups, version, key, staged.Staged(options.platform), report);
  auto platformFolder = (std::filesystem::path(options.out) / options.platform).string();
  staged.Place(options.platform, platformFolder);
  report.platformFolder = platformFolder;

  if (!content.offsetBundleFiles.empty()) {
    std::vector<std::string> names;
    WriteOffsetBundles(content, staged.Staged(kOffsetBundleOutputFolder), names);
    auto outFolder = (std::filesystem::path(options.out) / kOffsetBundleOutputFolder).string();
    staged.Place(kOffsetBundleOutputFolder, outFolder);
    for (const auto& name : names) {
      report.offsetBundles.push_back(outFolder + "/" + name);
    }
  }

  if (options.archive) {
    std::vector<ZipInput> inputs;
    for (const auto& file : PackageFiles::CacheLayout(manifest)) {
      inputs.push_back({file.cachePath, staged.Staged(options.platform) + "/" + file.outputFile});
    }
    WriteZip(staged.Staged(kArchiveStagedName), inputs);
    staged.Place(kArchiveStagedName, *options.archive);
    report.archive = *options.archive;
  }

  staged.Commit();
  return report;
}

} // namespace content_build
