#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_handle.h"
#include "engine/assets/file_system_parameters.h"
#include "engine/assets/package_manifest.h"
#include "engine/assets/package_operation.h"
#include "engine/assets/package_signature.h"
#include "engine/assets/resource_downloader.h"

namespace engine::assets {

namespace detail {
class PackageCache;
}

/// One asset package: its file systems (the cache of downloaded files and, optionally, the files
/// built into the app), its active manifest and its loaded bundles. Made by
/// `PackageManager::CreatePackage`; main thread only.
///
/// The road of an update: `InitializeAsync` (host play), `RequestPackageVersionAsync`,
/// `UpdatePackageManifestAsync` with that version, `CreateResourceDownloader` and its
/// `BeginDownload`; then `LoadAssetSync` finds every asset in the cache or the built-in files.
/// After a restart the cached manifest is active again from the initialisation on, so assets
/// load without the network. Every manifest, cached or not, is checked against the package
/// public key before it is used.
class ResourcePackage : public std::enable_shared_from_this<ResourcePackage> {
public:
  /// Internal: use `PackageManager::CreatePackage`.
  explicit ResourcePackage(std::string name);
  /// Unloads the bundles still loaded, closing their streams.
  ~ResourcePackage();
  ResourcePackage(const ResourcePackage&) = delete;
  ResourcePackage& operator=(const ResourcePackage&) = delete;

  /// The package's name.
  [[nodiscard]] const std::string& PackageName() const { return name_; }
  /// None before the first initialisation, Processing during one, then its outcome.
  [[nodiscard]] OperationStatus InitializeStatus() const { return initializeStatus_; }
  /// The version of the active manifest; "" when there is none.
  [[nodiscard]] std::string GetPackageVersion() const;
  /// The active manifest; null when there is none.
  [[nodiscard]] std::shared_ptr<const PackageManifest> Manifest() const { return manifest_; }
  /// The cache folder in use; "" before a successful initialisation.
  [[nodiscard]] std::string CacheFolder() const;

  /// Initialises the package in host-play mode; the work happens in the next frame. It fails
  /// when the cache folder cannot be made, the public key is malformed, or built-in files are
  /// present whose manifest does not verify; a failed package may be initialised again.
  /// InvalidOperationError when the package is initialised or initialising; ArgumentError when
  /// the cache file-system parameters are missing or of the wrong kind.
  [[nodiscard]] std::shared_ptr<InitializationOperation>
  InitializeAsync(const HostPlayModeParameters& parameters);

  /// Asks the server for the package's current version: the version file at the remote
  /// service's main address (then the fallback address when that fails), with "?t=" and the
  /// milliseconds since 1970 appended when `appendTimeTicks` is set, so no cache on the way
  /// answers an old version. `timeout`: seconds for each request (0: no limit).
  [[nodiscard]] std::shared_ptr<RequestPackageVersionOperation>
  RequestPackageVersionAsync(bool appendTimeTicks = true, double timeout = 60);

  /// Makes the manifest of `packageVersion` active: taken from the cache when it holds that
  /// version, else downloaded with its signature (`timeout` seconds per request). The signature
  /// must verify against the package public key and the manifest must name this package and
  /// version; otherwise the update fails and nothing changes. The new manifest is stored in the
  /// cache.
  [[nodiscard]] std::shared_ptr<UpdatePackageManifestOperation>
  UpdatePackageManifestAsync(const std::string& packageVersion, double timeout = 60);

  /// A downloader for every bundle of the active manifest that neither the cache nor the
  /// built-in files hold (`downloadingMaxNumber` at once, `failedTryAgain` further tries per
  /// file, `timeout` seconds without data per transfer). Made at once; it may hash cached files
  /// that the cache has not verified itself (see docs/package-format.md). Without an
  /// initialisation or a manifest it has nothing to download and its download fails.
  [[nodiscard]] std::shared_ptr<ResourceDownloaderOperation>
  CreateResourceDownloader(int downloadingMaxNumber, int failedTryAgain, double timeout = 60);

  /// Loads the asset at `location` of kind `type` now, loading its bundle when no handle holds
  /// it yet. The handle is complete on return: failed (with the reason) when the package has no
  /// manifest, the location is unknown or of another kind, or its bundle is missing or damaged.
  /// A cached bundle file that fails to load leaves the cache, so the next downloader fetches it.
  [[nodiscard]] std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location,
                                                           AssetType type = AssetType::Any);
  /// `LoadAssetSync` of the kind of `T` (`content::TextAsset`, `content::ObjectTemplate`).
  template <class T>
  [[nodiscard]] std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location) {
    return LoadAssetSync(location, AssetBundle::TypeFor<T>());
  }
  /// Whether the active manifest offers `location`.
  [[nodiscard]] bool CheckLocationValid(const std::string& location) const;

  /// Internal: a handle lets go of the bundle loaded from file `bundleFile` (the manifest's file
  /// name: a new manifest's bundle of the same name is another file, so another load).
  void ReleaseBundle(const std::string& bundleFile);
  /// Internal: unloads every bundle (the package is being destroyed).
  void UnloadAll();

private:
  struct LoadedBundle {
    std::shared_ptr<AssetBundle> bundle;
    std::unique_ptr<io::Stream> stream;
    int handles = 0;
  };
  struct Source {
    std::string path;
    std::shared_ptr<IDecryptionServices> decryption;
    bool cached = false; // in the cache, not built in
  };

  void RunInitialize(InitializationOperation& operation, const HostPlayModeParameters& parameters);
  [[nodiscard]] PackageManifest Verify(const std::string& json, const std::string& signature,
                                       const std::string& version, const std::string& what) const;
  [[nodiscard]] bool InBuiltin(const ManifestBundle& bundle) const;
  [[nodiscard]] std::optional<Source> Locate(const ManifestBundle& bundle);
  LoadedBundle& Acquire(const ManifestBundle& bundle);
  [[nodiscard]] std::string NotReady() const;

  std::string name_;
  OperationStatus initializeStatus_ = OperationStatus::None;
  std::optional<PublicKeyBytes> publicKey_;
  std::shared_ptr<FileSystemParameters> cacheParameters_;
  std::shared_ptr<FileSystemParameters> builtinParameters_;
  std::shared_ptr<detail::PackageCache> cache_;
  std::string builtinRoot_;
  std::optional<PackageManifest> builtinManifest_;
  std::shared_ptr<const PackageManifest> manifest_;
  // By file name: two manifests may give one bundle name to two different files.
  std::unordered_map<std::string, LoadedBundle> loaded_;
};

} // namespace engine::assets
