#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/assets/package_operation.h"
#include "engine/content/asset.h"

namespace engine::assets {

class ResourcePackage;

/// The handle of an asset loaded from a package. A synchronous load answers a handle that is
/// already complete: succeeded with the asset, or failed with the reason. A succeeded handle keeps
/// the asset's bundle loaded until `Release`; dropping the handle does not release it (a handle
/// that is never released keeps its bundle for the rest of the run).
class AssetHandle : public PackageOperation {
public:
  /// Internal: made by `ResourcePackage::LoadAssetSync`.
  AssetHandle(std::weak_ptr<ResourcePackage> package, std::string location);

  /// The location that was asked for.
  [[nodiscard]] const std::string& Location() const { return location_; }
  /// The loaded asset; null when the load failed (and after `Release`, which keeps no asset).
  [[nodiscard]] const std::shared_ptr<content::Asset>& AssetObject() const { return asset_; }
  /// The asset as `T` (`content::TextAsset`, `content::ObjectTemplate`); null when there is none
  /// or it is of another kind.
  template <class T> [[nodiscard]] std::shared_ptr<T> GetAssetObject() const {
    return std::dynamic_pointer_cast<T>(asset_);
  }
  /// Whether the handle holds a loaded asset: succeeded and not released.
  [[nodiscard]] bool IsValid() const { return asset_ != nullptr; }

  /// Runs `callback` with this handle when the load completes, or at once when it already has,
  /// whether it succeeded or failed. Empty callbacks are ignored.
  void Completed(std::function<void(AssetHandle&)> callback);
  /// Lets go of the asset; the bundle unloads when no other handle holds it. Objects made from
  /// the asset, and the asset for whoever holds it, stay valid. Later calls do nothing.
  void Release();

  /// Internal: ends the load with `asset`, held in the package's bundle of file `bundleFile`.
  void SucceedWith(std::shared_ptr<content::Asset> asset, std::string bundleFile);

private:
  std::weak_ptr<ResourcePackage> package_;
  std::string location_;
  std::string bundleFile_;
  std::shared_ptr<content::Asset> asset_;
  bool holdsBundle_ = false;
};

} // namespace engine::assets
