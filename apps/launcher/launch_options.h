#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace launcher_app {

/// What the command line asks the launcher to do.
struct LaunchOptions {
  /// --app DIR: the app folder (settings, start scene, built-in resources).
  std::string app;
  /// --data DIR: the persistent data folder (preferences, package cache); made when missing.
  std::string data;
  /// --server URL: replaces the settings' resource server base address.
  std::optional<std::string> server;
  /// --public-key FILE: a file whose text replaces the settings' package public key.
  std::optional<std::string> publicKeyFile;
  /// --yes: answers every confirmation dialog with OK.
  bool yes = false;
  /// --plain: one line per change of a visible label instead of drawing the screen.
  bool plain = false;
  /// --log: keeps the engine's log on (standard error) after the start-up switches it off.
  bool log = false;
  /// --timeout SECONDS: ends a launch that has not quit by then (0: never).
  double timeout = 0;
  /// --help: only print the usage.
  bool help = false;
};

/// A command line that does not fit the usage; the text says what is wrong.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Parses the arguments after the program name and checks that the app folder holds a settings
/// file. UsageError for an unknown or repeated option, a missing value, a missing --app or
/// --data, a server address that is not http:// or https://, a timeout that is not a positive
/// number, or an app folder that does not exist or has no settings file.
[[nodiscard]] LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args);

/// The usage text, ending in a line feed.
[[nodiscard]] const char* UsageText();

} // namespace launcher_app
