#pragma once

#include <memory>
#include <string>

#include "engine/assets/package_services.h"

namespace engine::assets {

/// Where a package keeps its files: the cache of downloaded files (under the persistent data
/// folder) or the files built into the app (under the streaming assets folder), with the services
/// that the package manager uses for them. Made by the two `Make...` functions.
class FileSystemParameters {
public:
  /// The two kinds of file system.
  enum class Kind { Cache, Builtin };

  /// Parameters of the cache file system. `remoteServices` gives the server's addresses (null:
  /// nothing can be downloaded); `decryptionServices` opens the cached bundles (null: they are
  /// read as plain bundle files); `rootDirectory` "" means the manager's default,
  /// `PackageManager::DefaultCacheFolder(package)`; otherwise it is the package's cache folder.
  [[nodiscard]] static std::shared_ptr<FileSystemParameters>
  MakeCacheFileSystemParameters(std::shared_ptr<IRemoteServices> remoteServices,
                                std::shared_ptr<IDecryptionServices> decryptionServices,
                                std::string rootDirectory = {});
  /// Parameters of the built-in file system: `rootDirectory` "" means
  /// `PackageManager::DefaultBuiltinFolder(package)`; otherwise the folder of the package's
  /// built-in files.
  [[nodiscard]] static std::shared_ptr<FileSystemParameters>
  MakeBuiltinFileSystemParameters(std::shared_ptr<IDecryptionServices> decryptionServices,
                                  std::string rootDirectory = {});

  /// Internal: use the `Make...` functions.
  FileSystemParameters(Kind kind, std::shared_ptr<IRemoteServices> remoteServices,
                       std::shared_ptr<IDecryptionServices> decryptionServices,
                       std::string rootDirectory);

  /// Which file system these parameters describe.
  [[nodiscard]] Kind FileSystemKind() const { return kind_; }
  /// The remote-address service; null for the built-in file system.
  [[nodiscard]] const std::shared_ptr<IRemoteServices>& RemoteServices() const { return remote_; }
  /// The decryption service, or null.
  [[nodiscard]] const std::shared_ptr<IDecryptionServices>& DecryptionServices() const {
    return decryption_;
  }
  /// The root folder as given; "" for the default.
  [[nodiscard]] const std::string& RootDirectory() const { return root_; }

private:
  Kind kind_;
  std::shared_ptr<IRemoteServices> remote_;
  std::shared_ptr<IDecryptionServices> decryption_;
  std::string root_;
};

/// What a host-play initialisation gets: the cache file system (required) and the built-in file
/// system (optional), and the key that checks manifest signatures.
struct HostPlayModeParameters {
  /// The built-in files; null for a cache-only package.
  std::shared_ptr<FileSystemParameters> builtinFileSystemParameters;
  /// The cache of downloaded files; required.
  std::shared_ptr<FileSystemParameters> cacheFileSystemParameters;
  /// The Ed25519 public key of the package's manifests (hex or Base64, see
  /// `PackageSignature::ParsePublicKey`); "" means the settings' `PackagePublicKey()`.
  std::string packagePublicKey;
};

} // namespace engine::assets
