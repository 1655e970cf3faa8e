/*
 * Turns the launcher's arguments into a LaunchOptions or throws a UsageError that gives the
 * reason. ParseLaunchOptions walks the list once and checks names and values as it meets them; the
 * checks that need the whole command line, for the two required folders and the settings file,
 * come after the loop. A help request skips those later checks. The disk is only looked at, not
 * changed.
 */
#include "apps/launcher/launch_options.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "engine/core/settings.h"

namespace launcher_app {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix compares unequal
  // instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

double ParseTimeout(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "1.5s" parses as 1.5 but stops at the "s" and is refused.
  // "inf" and "nan" parse without an error, so isfinite has to catch them. Zero is refused because
  // a timeout of 0 in LaunchOptions means no limit.
  if (ec != std::errc() || stop != end || !std::isfinite(value) || value <= 0) {
    throw UsageError("--timeout needs a positive number of seconds, not '" + text + "'");
  }
  return value;
}

} // namespace

const char* UsageText() {
  return "usage: launcher --app DIR --data DIR [--server URL] [--public-key FILE] [--yes]\n"
         "                [--plain] [--timeout SECONDS] [--log]\n"
         "  --app DIR          the app folder: settings.json, Scenes/Start.json, Resources/\n"
         "  --data DIR         the persistent data folder (preferences, package cache)\n"
         "  --server URL       the resource server's base address instead of the settings' one\n"
         "  --public-key FILE  the package public key (as content-build writes it) instead of\n"
         "                     the settings' one\n"
         "  --yes              answer every confirmation with OK\n"
         "  --plain            print each change of a visible label as one line instead of\n"
         "                     drawing the screen (also when standard output is no terminal)\n"
         "  --timeout SECONDS  stop with status 1 when the app has not quit by then\n"
         "  --log              keep the engine's log on (to standard error) after the start-up\n"
         "                     switches it off\n"
         "keys: Enter = OK, Esc = cancel, Ctrl-C = stop\n";
}

LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args) {
  LaunchOptions o;
  // Holds option names as typed, not their values, so "--app x --data x" is no repeat. "-h" and
  // "--help" count as two different names.
  std::set<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (!seen.insert(name).second) {
      throw UsageError("option " + name + " is given twice");
    }
    if (name == "--help" || name == "-h") {
      o.help = true;
      continue;
    }
    if (name == "--yes") {
      o.yes = true;
      continue;
    }
    if (name == "--plain") {
      o.plain = true;
      continue;
    }
    if (name == "--log") {
      o.log = true;
      continue;
    }
    // Comes before the test for a missing value, so an unknown name at the end of the line is
    // reported as unknown. It also leaves --timeout as the one name that can reach the last else
    // below.
    if (name != "--app" && name != "--data" && name != "--server" && name != "--public-key" &&
        name != "--timeout") {
      throw UsageError("unknown option '" + name + "'");
    }
    if (i + 1 == args.size()) {
      throw UsageError("option " + name + " needs a value");
    }
    // Steps the loop index past the value, so that the next round does not read it as an option.
    // The check above keeps the index inside the list.
    const std::string& value = args[++i];
    if (name == "--app") {
      o.app = value;
    } else if (name == "--data") {
      o.data = value;
    } else if (name == "--server") {
      if (!StartsWith(value, "http://") && !StartsWith(value, "https://")) {
        throw UsageError("--server needs an http:// or https:// address, not '" + value + "'");
      }
      o.server = value;
    } else if (name == "--public-key") {
      o.publicKeyFile = value;
    } else {
      o.timeout = ParseTimeout(value);
    }
  }
  // Errors found in the loop still win over help, but help needs neither --app nor --data.
  if (o.help) {
    return o;
  }
  // An empty value, as in --app "", counts as a missing option.
  if (o.app.empty()) {
    throw UsageError("--app is required");
  }
  if (o.data.empty()) {
    throw UsageError("--data is required");
  }
  std::error_code ec;
  // The error_code overload answers false when the path cannot be examined, so that case also ends
  // as a UsageError rather than a filesystem exception.
  if (!std::filesystem::is_directory(o.app, ec)) {
    throw UsageError("the app folder '" + o.app + "' does not exist");
  }
  if (!std::filesystem::is_regular_file(std::filesystem::path(o.app) / engine::Settings::kFileName,
                                        ec)) {
    throw UsageError("the app folder '" + o.app + "' has no " + engine::Settings::kFileName);
  }
  return o;
}

} // namespace launcher_app
