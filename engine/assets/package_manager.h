#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/assets/resource_package.h"
#include "engine/core/logger.h"

namespace engine::assets {

/// The asset-bundle package manager: the packages of the current player by name, and the default
/// package. Its state belongs to the running player (made by `Initialize`, gone with the player),
/// so each test's player starts empty. Main thread only.
class PackageManager {
public:
  PackageManager() = delete;

  /// Receives the manager's own log lines (a warning for each failed download try, a dropped
  /// cached manifest); null sends them to the engine's logger.
  using LogSink = std::function<void(LogType, const std::string&)>;

  /// The folder under the persistent data folder that holds the cache of every package; the
  /// cache of package P is `PersistentDataPath()` + "/" + this + "/" + P.
  static constexpr const char* kCacheRootFolderName = "PackageCache";
  /// The folder under the streaming assets folder that holds the built-in files of every package.
  static constexpr const char* kBuiltinRootFolderName = "Packages";

  /// Makes the manager ready for the current player; a repeated call only replaces the log sink.
  /// InvalidOperationError when no player runs.
  static void Initialize(LogSink logger = nullptr);
  /// Whether `Initialize` ran for the current player.
  [[nodiscard]] static bool Initialized();
  /// Drops every package (unloading its bundles) and the default package; the manager must be
  /// initialised again. Nothing happens when it is not initialised.
  static void Destroy();

  /// The package `name`, or null when it was never created. InvalidOperationError when the
  /// manager is not initialised (as for every call below).
  [[nodiscard]] static std::shared_ptr<ResourcePackage> FindPackage(const std::string& name);
  /// Creates the package `name`. ArgumentError when `name` is not a valid package name
  /// (`PackageFiles::IsValidName`); InvalidOperationError when it exists.
  [[nodiscard]] static std::shared_ptr<ResourcePackage> CreatePackage(const std::string& name);
  /// The package `name`; null (and a logged warning) when it does not exist.
  [[nodiscard]] static std::shared_ptr<ResourcePackage> GetPackage(const std::string& name);
  /// Makes `package` the default package (null clears it).
  static void SetDefaultPackage(const std::shared_ptr<ResourcePackage>& package);
  /// The default package, or null.
  [[nodiscard]] static std::shared_ptr<ResourcePackage> DefaultPackage();

  /// The default cache folder of package `name`. InvalidOperationError when the persistent data
  /// folder is not set.
  [[nodiscard]] static std::string DefaultCacheFolder(const std::string& name);
  /// The default built-in folder of package `name`; "" when the streaming assets folder is not
  /// set (then the package has no built-in files).
  [[nodiscard]] static std::string DefaultBuiltinFolder(const std::string& name);

  /// Internal: writes one of the manager's log lines.
  static void Log(LogType type, const std::string& message);
};

} // namespace engine::assets
