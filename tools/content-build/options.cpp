/*
 * Turns the command line into Options and works out the mode from the options given, as there is
 * no separate mode argument. ParseArguments starts with three possible modes and narrows them with
 * each option through the table kOptionModes; an option that leaves none is an error. Once the
 * loop ends, the options seen settle the mode and the required ones are checked. Problems leave as
 * UsageError, so a returned Options fits one mode.
 */
#include "tools/content-build/options.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace content_build {

namespace {

// Which mode each option belongs to; --out serves two.
const std::map<std::string, std::set<Mode>> kOptionModes = {
    {"--content", {Mode::Build}},     {"--out", {Mode::Build, Mode::ModuleImage}},
    {"--key", {Mode::Build}},         {"--platform", {Mode::Build}},
    {"--archive", {Mode::Build}},     {"--version", {Mode::Build}},
    {"--new-key", {Mode::NewKey}},    {"--module-image", {Mode::ModuleImage}},
    {"--entry", {Mode::ModuleImage}},
};

// Compares against ASCII ranges, so the locale plays no part and a letter such as "é" is refused.
// The limit of 64 counts bytes.
bool ValidVersion(const std::string& v) {
  return !v.empty() && v.size() <= 64 && std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '_';
  });
}

} // namespace

const char* UsageText() {
  return "usage:\n"
         "  content-build --content DIR --out DIR --key FILE [--platform NAME] [--archive FILE]\n"
         "                [--version TEXT]\n"
         "      builds the package of the content folder DIR into OUT/NAME (NAME: Android,\n"
         "      IPhone, WebGL or PC; PC by default), signed with the private key in FILE;\n"
         "      --archive also writes the first-install archive of the package's cache files\n"
         "  content-build --new-key FILE\n"
         "      writes a new signing key to FILE and its public key to FILE.pub\n"
         "  content-build --module-image NAME --out FILE [--entry TEXT]...\n"
         "      writes the metadata image of the ahead-of-time module NAME\n";
}

Options ParseArguments(const std::vector<std::string>& args) {
  if (args.empty()) {
    throw UsageError("no arguments");
  }
  // Help counts only as the sole argument; beside others, "--help" ends as an unknown option. A
  // default Options already has the mode Help.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    return Options{};
  }
  Options o;
  std::set<std::string> seen;
  // For example, "--out x" leaves Build and ModuleImage, "--entry e" then leaves ModuleImage
  // alone, and a following "--key k" leaves nothing and fails.
  std::set<Mode> modes = {Mode::Build, Mode::NewKey, Mode::ModuleImage};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    auto it = kOptionModes.find(name);
    if (it == kOptionModes.end()) {
      throw UsageError("unknown option '" + name + "'");
    }
    if (i + 1 == args.size()) {
      throw UsageError("option " + name + " needs a value");
    }
    // Takes the next argument whatever it looks like: in "--content --out", "--out" becomes the
    // content folder. The check above keeps the index in range.
    const std::string& value = args[++i];
    if (name != "--entry" && !seen.insert(name).second) {
      throw UsageError("option " + name + " is given twice");
    }
    std::set<Mode> left;
    // Needs both inputs sorted, which std::set provides. The result goes into a separate set
    // because modes is still being read.
    std::set_intersection(modes.begin(), modes.end(), it->second.begin(), it->second.end(),
                          std::inserter(left, left.begin()));
    if (left.empty()) {
      throw UsageError("option " + name + " does not go with the options before it");
    }
    modes = std::move(left);
    if (value.empty()) {
      throw UsageError("option " + name + " needs a value");
    }
    if (name == "--content") {
      o.content = value;
    } else if (name == "--out") {
      o.out = value;
    } else if (name == "--key") {
      o.key = value;
    } else if (name == "--platform") {
      // The match is exact, so "android" is refused.
      if (std::find(std::begin(kPlatforms), std::end(kPlatforms), value) == std::end(kPlatforms)) {
        throw UsageError("unknown platform '" + value + "' (Android, IPhone, WebGL or PC)");
      }
      o.platform = value;
    } else if (name == "--archive") {
      o.archive = value;
    } else if (name == "--version") {
      if (!ValidVersion(value)) {
        throw UsageError("version '" + value +
                         "' must be 1 to 64 letters, digits, '.', '-' or '_'");
      }
      o.version = value;
    } else if (name == "--new-key") {
      o.newKey = value;
    } else if (name == "--module-image") {
      o.moduleName = value;
    } else {
      // Only "--entry" is left here, since names outside the table were refused above. Entries
      // keep the order in which they were given.
      o.entries.push_back(value);
    }
  }

  if (seen.contains("--new-key")) {
    o.mode = Mode::NewKey;
  } else if (seen.contains("--module-image")) {
    o.mode = Mode::ModuleImage;
    // Empty can only mean not given, because the loop refuses empty values.
    if (o.out.empty()) {
      throw UsageError("--module-image needs --out FILE");
    }
  } else if (modes.contains(Mode::Build)) {
    // Options shared between modes end here too: "--out x" alone counts as a build and fails for
    // want of "--content".
    o.mode = Mode::Build;
    for (const char* required : {"--content", "--out", "--key"}) {
      if (!seen.contains(required)) {
        throw UsageError(std::string("a package build needs ") + required);
      }
    }
  } else {
    // Without the two options tested above, only "--entry" can have ruled out Build, so the
    // message can name it.
    throw UsageError("--entry goes with --module-image NAME");
  }
  return o;
}

} // namespace content_build
