#pragma once

#include <optional>
#include <string>

#include "apps/launcher/launch_options.h"
#include "engine/core/settings.h"

namespace launcher_app {

/// The start scene's file inside an app folder.
inline constexpr const char* kStartSceneFile = "Scenes/Start.json";
/// The folder of built-in package files inside an app folder; used when it exists.
inline constexpr const char* kStreamingAssetsFolder = "StreamingAssets";

/// The settings of the app folder `app`, with the resource server's base address replaced by
/// `server` and the package public key by the text of the file `publicKeyFile` (white space
/// around it dropped), when given. FileNotFoundError, IOError, or FormatError naming the file.
[[nodiscard]] engine::Settings LoadAppSettings(const std::string& app,
                                               const std::optional<std::string>& server,
                                               const std::optional<std::string>& publicKeyFile);

/// Readies the process for a launch of `options`: the app folder, the persistent data folder
/// (made when missing) and, when the app has one, its streaming assets folder, all absolute; the
/// settings made current and applied. Errors as for `LoadAppSettings`, IOError when the data
/// folder cannot be made.
void PrepareApp(const LaunchOptions& options);

/// The start scene of the app folder `app`.
[[nodiscard]] std::string StartScenePath(const std::string& app);

} // namespace launcher_app
