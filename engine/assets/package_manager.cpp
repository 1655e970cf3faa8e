/*
 * Keeps the list of packages and the default package in a `Registry` that is a service of the
 * current player, so the static methods hold no state of their own. `Initialize` has to come
 * first: the package lookups go through `Ready`, which throws until then. `Destroy` empties the
 * registry but leaves the object in place, ready for another `Initialize`. The default folder
 * paths and `Log` work without initialisation.
 */
#include "engine/assets/package_manager.h"

#include <algorithm>
#include <vector>

#include "engine/assets/frame_queue.h"
#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/net/http_client.h"

namespace engine::assets {

namespace {

// The manager's state for one player.
struct Registry {
  // Needed besides the registry's existence, because after `Destroy` the registry is still a
  // service of the player.
  bool initialized = false;
  PackageManager::LogSink logger;
  std::vector<std::shared_ptr<ResourcePackage>> packages;
  std::shared_ptr<ResourcePackage> defaultPackage;

  // Callers may hold shared pointers to packages, so dropping the list would not be enough to
  // unload their bundles.
  ~Registry() {
    for (auto& package : packages) {
      package->UnloadAll();
    }
  }
};

Registry& Ready() {
  auto* registry = Player::Current().FindService<Registry>();
  if (registry == nullptr || !registry->initialized) {
    throw InvalidOperationError("The package manager is not initialised");
  }
  return *registry;
}

} // namespace

void PackageManager::Initialize(LogSink logger) {
  Player& player = Player::Current();
  // Made first, so they are destroyed after the packages that use them.
  (void)player.Service<net::HttpClient>();
  (void)player.Service<detail::FrameQueue>();
  // On a repeated call this is the existing registry, so its packages and default package survive.
  Registry& registry = player.Service<Registry>();
  registry.initialized = true;
  registry.logger = std::move(logger);
}

bool PackageManager::Initialized() {
  Player* player = Player::TryCurrent();
  Registry* registry = player != nullptr ? player->FindService<Registry>() : nullptr;
  return registry != nullptr && registry->initialized;
}

void PackageManager::Destroy() {
  Player* player = Player::TryCurrent();
  Registry* registry = player != nullptr ? player->FindService<Registry>() : nullptr;
  if (registry == nullptr || !registry->initialized) {
    return;
  }
  // The registry is emptied and marked uninitialised before the first unload, so code that runs
  // during unloading cannot find or create packages. `logger` stays set, so messages logged
  // meanwhile still reach it.
  auto packages = std::move(registry->packages);
  registry->packages.clear();
  registry->defaultPackage.reset();
  registry->initialized = false;
  for (auto& package : packages) {
    package->UnloadAll();
  }
}

std::shared_ptr<ResourcePackage> PackageManager::FindPackage(const std::string& name) {
  Registry& registry = Ready();
  auto it = std::find_if(registry.packages.begin(), registry.packages.end(),
                         [&](const auto& p) { return p->PackageName() == name; });
  return it == registry.packages.end() ? nullptr : *it;
}

std::shared_ptr<ResourcePackage> PackageManager::CreatePackage(const std::string& name) {
  Registry& registry = Ready();
  // Checked before the lookup, so a malformed name is reported as a bad argument and never as a
  // duplicate.
  if (!PackageFiles::IsValidName(name)) {
    throw ArgumentError("'" + name + "' is not a valid package name");
  }
  if (FindPackage(name)) {
    throw InvalidOperationError("The package '" + name + "' already exists");
  }
  auto package = std::make_shared<ResourcePackage>(name);
  registry.packages.push_back(package);
  return package;
}

std::shared_ptr<ResourcePackage> PackageManager::GetPackage(const std::string& name) {
  auto package = FindPackage(name);
  if (!package) {
    Log(LogType::Warning, "The package '" + name + "' does not exist");
  }
  return package;
}

void PackageManager::SetDefaultPackage(const std::shared_ptr<ResourcePackage>& package) {
  // The package is not looked up in the list. This reference keeps it alive until it is replaced
  // or `Destroy` runs.
  Ready().defaultPackage = package;
}

std::shared_ptr<ResourcePackage> PackageManager::DefaultPackage() {
  return Ready().defaultPackage;
}

std::string PackageManager::DefaultCacheFolder(const std::string& name) {
  const std::string root = Application::PersistentDataPath();
  if (root.empty()) {
    throw InvalidOperationError("The persistent data folder is not set, so the package '" + name +
                                "' has no cache folder");
  }
  // With the root "/data" and the package "Main" this gives "/data/PackageCache/Main". The name is
  // not validated here.
  return root + "/" + kCacheRootFolderName + "/" + name;
}

std::string PackageManager::DefaultBuiltinFolder(const std::string& name) {
  const std::string root = Application::StreamingAssetsPath();
  // An unset root must stay "": joining it anyway would give a path from the file system's root.
  return root.empty() ? std::string() : root + "/" + kBuiltinRootFolderName + "/" + name;
}

void PackageManager::Log(LogType type, const std::string& message) {
  Player* player = Player::TryCurrent();
  Registry* registry = player != nullptr ? player->FindService<Registry>() : nullptr;
  // Asks for a sink, not for `initialized`, so logging also works without a player and after
  // `Destroy`. The sink replaces the engine's logger; a message never goes to both.
  if (registry != nullptr && registry->logger) {
    registry->logger(type, message);
    return;
  }
  switch (type) {
  case LogType::Error:
  case LogType::Exception:
  case LogType::Assert:
    Logger::LogError(message);
    break;
  case LogType::Warning:
    Logger::LogWarning(message);
    break;
  case LogType::Log:
    Logger::Log(message);
    break;
  }
}

} // namespace engine::assets
