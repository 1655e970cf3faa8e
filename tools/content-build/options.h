#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace content_build {

/// What the command line asks for.
enum class Mode { Build, NewKey, ModuleImage, Help };

/// The parsed command line.
struct Options {
  Mode mode = Mode::Help;
  /// --content DIR (build)
  std::string content;
  /// --out DIR (build) or --out FILE (module image)
  std::string out;
  /// --key FILE (build)
  std::string key;
  /// --platform NAME (build): "Android", "IPhone", "WebGL" or "PC".
  std::string platform = "PC";
  /// --archive FILE (build), or none.
  std::optional<std::string> archive;
  /// --version TEXT (build); none takes a version made from the content.
  std::optional<std::string> version;
  /// --new-key FILE
  std::string newKey;
  /// --module-image NAME
  std::string moduleName;
  /// --entry TEXT, each time it is given (module image)
  std::vector<std::string> entries;
};

/// A command line that does not fit the usage; the text says what is wrong.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The package's platform folder names, as the launcher appends them to the server address.
inline constexpr const char* kPlatforms[] = {"Android", "IPhone", "WebGL", "PC"};

/// Parses the arguments after the program name. UsageError for an unknown or repeated option,
/// a missing value, options of two modes mixed, or a missing required option.
[[nodiscard]] Options ParseArguments(const std::vector<std::string>& args);

/// The usage text.
[[nodiscard]] const char* UsageText();

} // namespace content_build
