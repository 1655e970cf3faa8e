/*
 * Walks a content folder into memory and stops with an exception at the first problem, so a caller
 * holds either checked content or nothing. For a file, ScanContent settles the location first,
 * then reads the bytes, then hands both to CheckFile, which decodes what the location or the kind
 * promises. Two maps last for the whole walk and catch clashes between files: one over lowered
 * locations, one over offset bundle names. Both result lists are sorted at the end, since the
 * order of a directory walk is unspecified.
 */
#include "tools/content-build/content_scan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "engine/content/object_template.h"
#include "engine/core/errors.h"
#include "engine/hotupdate/module_image.h"
#include "engine/io/bytes.h"
#include "engine/io/file.h"

namespace content_build {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackageFolder = "Assets/";
constexpr const char* kOffsetBundleFolder = "AssetBundles/";

// compare clamps the length to what s holds, so an s shorter than the prefix gives false and does
// not throw.
bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
  // The size test must come first: with a longer suffix the subtraction would wrap round and
  // compare would throw std::out_of_range.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Changes only ASCII A to Z, whatever the locale, so the other bytes of a UTF-8 name pass through
// untouched.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return s;
}

[[noreturn]] void Fail(const std::string& location, const std::string& problem) {
  throw engine::FormatError(location + ": " + problem);
}

void CheckFile(const ContentFile& file) {
  const auto& loc = file.location;
  if (file.kind == AssetKind::ObjectTemplate) {
    try {
      (void)engine::content::ObjectTemplate::Parse(engine::io::AsText(file.bytes), loc);
    } catch (const engine::FormatError& e) {
      Fail(loc, std::string("not an object template: ") + e.what());
    }
  }
  if (StartsWith(loc, kModuleImageFolder)) {
    std::string fileName = loc.substr(std::string_view(kModuleImageFolder).size());
    if (fileName.find('/') != std::string::npos || !EndsWith(fileName, kModuleImageExtension)) {
      Fail(loc, std::string("module images sit directly in ") + kModuleImageFolder +
                    " as <module name>" + kModuleImageExtension);
    }
    // Cuts only the last extension: "Assets/Hofix_DLL/Core.dll.bytes" gives the file name
    // "Core.dll.bytes" and the module "Core.dll", which must equal the name stored in the image,
    // case included.
    std::string module =
        fileName.substr(0, fileName.size() - std::string_view(kModuleImageExtension).size());
    engine::hotupdate::ModuleImage image;
    try {
      image = engine::hotupdate::ModuleImage::Decode(file.bytes);
    } catch (const engine::FormatError& e) {
      Fail(loc, e.what());
    }
    if (image.moduleName != module) {
      Fail(loc, "the image is of module '" + image.moduleName + "', not '" + module + "'");
    }
  }
  if (loc == kHotUpdateModuleLocation) {
    static constexpr std::uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
    // The size goes first because std::equal reads four bytes from the file without knowing where
    // they end.
    if (file.bytes.size() < 4 ||
        !std::equal(std::begin(kElfMagic), std::end(kElfMagic), file.bytes.begin())) {
      Fail(loc, "not a code module (a shared library)");
    }
  }
  if (StartsWith(loc, kOffsetBundleFolder)) {
    auto name = loc.substr(std::string_view(kOffsetBundleFolder).size());
    if (name.find('/') != std::string::npos) {
      Fail(loc, std::string("offset bundle files sit directly in ") + kOffsetBundleFolder);
    }
  }
}

// The bundle an offset bundle file goes into: its name without extension, in lower case.
std::string OffsetBundleKey(const std::string& location) {
  // "AssetBundles/UI.Main.prefab" gives "ui.main"; "Hero.prefab" and "hero.txt" both give "hero"
  // and so clash.
  auto name = location.substr(std::string_view(kOffsetBundleFolder).size());
  auto dot = name.rfind('.');
  return Lower(dot == std::string::npos ? name : name.substr(0, dot));
}

} // namespace

Content ScanContent(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw engine::FileNotFoundError("content folder '" + folder + "' does not exist");
  }
  Content content;
  std::map<std::string, std::string> byLowerLocation;
  std::map<std::string, std::string> byOffsetBundle;
  const fs::recursive_directory_iterator end;
  // A failed open or step leaves the iterator equal to end, so ec has to be looked at before that
  // comparison; otherwise an unreadable folder would pass for a finished walk.
  for (fs::recursive_directory_iterator it(folder, ec);; it.increment(ec)) {
    if (ec) {
      throw engine::IOError("cannot read content folder '" + folder + "': " + ec.message());
    }
    if (it == end) {
      break;
    }
    const auto& entry = *it;
    auto name = entry.path().filename().string();
    if (!name.empty() && name[0] == '.') {
      // Leaving out a hidden folder takes this call as well; continue alone would still descend
      // into it.
      if (entry.is_directory(ec)) {
        it.disable_recursion_pending();
      }
      continue;
    }
    std::string location = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory(ec)) {
      // is_directory follows links, so a linked folder gets here too and is_symlink tells it
      // apart.
      if (entry.is_symlink(ec)) {
        // Links to folders are not followed; a silent skip would drop content.
        Fail(location, "a link to a folder (copy the folder in instead)");
      }
      continue;
    }
    if (!entry.exists(ec)) {
      Fail(location, "cannot be read: it is a link to nothing");
    }
    if (!entry.is_regular_file(ec)) {
      Fail(location, "cannot be read: not a regular file");
    }
    // The value keeps the spelling met first, so the message can name both files: "Assets/a.txt"
    // after "Assets/A.txt" fails here.
    auto [prior, fresh] = byLowerLocation.emplace(Lower(location), location);
    if (!fresh) {
      Fail(location, "the same location as '" + prior->second +
                         "' (locations must differ in more than upper and lower case)");
    }
    // The folder test respects case, so "assets/a.txt" is refused, while the extension test below
    // does not: "A.PREFAB" is an object template.
    bool package = StartsWith(location, kPackageFolder);
    if (!package && !StartsWith(location, kOffsetBundleFolder)) {
      Fail(location, "content files belong under Assets/ (the package) or AssetBundles/ "
                     "(the launcher helper's bundles)");
    }
    ContentFile file;
    file.location = location;
    file.kind =
        EndsWith(Lower(location), ".prefab") ? AssetKind::ObjectTemplate : AssetKind::TextAsset;
    try {
      file.bytes = engine::io::File::ReadAllBytes(entry.path().string());
    } catch (const engine::IOError& e) {
      Fail(location, std::string("cannot be read: ") + e.what());
    }
    CheckFile(file);
    if (package) {
      content.packageFiles.push_back(std::move(file));
    } else {
      auto [other, added] = byOffsetBundle.emplace(OffsetBundleKey(location), location);
      if (!added) {
        Fail(location, "goes into the same offset bundle as '" + other->second + "'");
      }
      content.offsetBundleFiles.push_back(std::move(file));
    }
  }
  if (content.packageFiles.empty()) {
    throw engine::FormatError("content folder '" + folder + "' has no files under Assets/");
  }
  auto byLocation = [](const ContentFile& a, const ContentFile& b) {
    return a.location < b.location;
  };
  // The version made from the content hashes the package files in sequence, so the same files must
  // come in the same order on every run.
  std::sort(content.packageFiles.begin(), content.packageFiles.end(), byLocation);
  std::sort(content.offsetBundleFiles.begin(), content.offsetBundleFiles.end(), byLocation);
  return content;
}

} // namespace content_build
