/*
 * Ties a loaded asset to the bundle that holds it. `SucceedWith` records both, and `Release` hands
 * the bundle back to the package once.
 */
#include "engine/assets/asset_handle.h"

#include "engine/assets/resource_package.h"

namespace engine::assets {

AssetHandle::AssetHandle(std::weak_ptr<ResourcePackage> package, std::string location)
    : package_(std::move(package)), location_(std::move(location)) {}

void AssetHandle::Completed(std::function<void(AssetHandle&)> callback) {
  if (!callback) {
    return;
  }
  // The handle outlives the call: the callback may drop the caller's last reference.
  auto self = std::static_pointer_cast<AssetHandle>(shared_from_this());
  OnCompleted([self, callback = std::move(callback)] { callback(*self); });
}

void AssetHandle::Release() {
  asset_.reset();
  if (!holdsBundle_) {
    return;
  }
  // Cleared before the package is called, so a repeated `Release` cannot give the same bundle back
  // twice.
  holdsBundle_ = false;
  if (auto package = package_.lock()) {
    package->ReleaseBundle(bundleFile_);
  }
}

void AssetHandle::SucceedWith(std::shared_ptr<content::Asset> asset, std::string bundleFile) {
  asset_ = std::move(asset);
  bundleFile_ = std::move(bundleFile);
  holdsBundle_ = true;
  // Comes last, so completion callbacks find the asset already set.
  Succeed();
}

} // namespace engine::assets
