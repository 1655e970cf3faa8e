/*
 * Sets up the engine's process-wide state for one app folder. PrepareApp makes the data folder and
 * has LoadAppSettings read the settings, with any overrides from the command line, before it sets
 * the application paths and makes the settings current. An error in either early step therefore
 * ends the call before those are set.
 */
#include "apps/launcher/app_setup.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/io/file.h"

namespace launcher_app {

namespace {

// Text made up only of blanks gives an empty string, which LoadAppSettings reports as a file
// without a key.
std::string Trimmed(const std::string& text) {
  constexpr const char* kBlanks = " \t\r\n";
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    return {};
  }
  // For " ab\n" the first kept index is 1 and the last is 2, so 2 - 1 + 1 = 2 characters are
  // copied.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Folds "." and ".." by text alone, so symbolic links stay unresolved.
std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

} // namespace

engine::Settings LoadAppSettings(const std::string& app, const std::optional<std::string>& server,
                                 const std::optional<std::string>& publicKeyFile) {
  const std::string path = (std::filesystem::path(app) / engine::Settings::kFileName).string();
  if (!server && !publicKeyFile) {
    return engine::Settings::LoadFile(path);
  }
  // The overrides go into the file's own text, so that the settings check them as they check
  // the file; the file keeps its key order.
  const std::string text = engine::io::File::ReadAllText(path);
  // With exceptions off, a syntax error gives a discarded value, which is no object either, so
  // broken text and a valid array both take the branch below.
  auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!json.is_object()) {
    // Let the settings reader say what is wrong with the file.
    return engine::Settings::Parse(text, path);
  }
  if (server) {
    json["serverBaseUrl"] = *server;
  }
  if (publicKeyFile) {
    std::string key = Trimmed(engine::io::File::ReadAllText(*publicKeyFile));
    if (key.empty()) {
      throw engine::FormatError(*publicKeyFile + ": holds no public key");
    }
    json["packagePublicKey"] = key;
  }
  return engine::Settings::Parse(json.dump(), path);
}

void PrepareApp(const LaunchOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(options.data, ec);
  // Whether the folder exists decides, not ec, which only adds the reason to the message.
  if (!std::filesystem::is_directory(options.data)) {
    throw engine::IOError("cannot make the data folder '" + options.data + "'" +
                          (ec ? ": " + ec.message() : std::string()));
  }
  engine::Settings settings = LoadAppSettings(options.app, options.server, options.publicKeyFile);
  engine::Application::DataPath(Absolute(options.app));
  engine::Application::PersistentDataPath(Absolute(options.data));
  const auto streaming = std::filesystem::path(options.app) / kStreamingAssetsFolder;
  // Without the folder the path is set to empty rather than left alone, so no earlier value stays
  // in force.
  engine::Application::StreamingAssetsPath(
      std::filesystem::is_directory(streaming, ec) ? Absolute(streaming.string()) : std::string());
  engine::Settings::SetCurrent(std::move(settings));
  engine::Settings::Current().Apply();
}

std::string StartScenePath(const std::string& app) {
  return (std::filesystem::path(app) / kStartSceneFile).string();
}

} // namespace launcher_app
