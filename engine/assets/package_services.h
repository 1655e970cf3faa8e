#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/io/stream.h"

namespace engine::assets {

/// The remote-address service of a package: the app tells the package manager where each file of
/// the package lives on the resource server.
class IRemoteServices {
public:
  virtual ~IRemoteServices() = default;
  /// The main address of the file `fileName` (a name of the package format, such as
  /// "DefaultPackage.version").
  [[nodiscard]] virtual std::string GetRemoteMainURL(const std::string& fileName) = 0;
  /// The address tried when the main one failed.
  [[nodiscard]] virtual std::string GetRemoteFallbackURL(const std::string& fileName) = 0;
};

/// What the package manager tells a decryption service about the file it wants opened.
struct DecryptFileInfo {
  /// The bundle's name in the manifest.
  std::string bundleName;
  /// The path of the file to read (in the cache or the built-in folder).
  std::string fileLoadPath;
  /// The CRC-32 that the loaded bundle must have (the manifest's).
  std::uint32_t fileLoadCrc = 0;
};

/// What a decryption service's bundle load answers. Move-only: the package manager takes the
/// stream with it and closes it when it unloads the bundle.
struct DecryptResult {
  /// The bundle of a synchronous load; null when the engine could not load one.
  std::shared_ptr<AssetBundle> bundle;
  /// The request of an asynchronous load.
  std::shared_ptr<AssetBundleCreateRequest> request;
  /// The stream the bundle was read from, or null.
  std::unique_ptr<io::Stream> stream;
};

/// The decryption service of a file system: how the package manager opens the package's files.
/// Its loads may throw (a missing file): the manager reports that as a failed load.
class IDecryptionServices {
public:
  virtual ~IDecryptionServices() = default;
  /// Loads the bundle in `info.fileLoadPath` now.
  [[nodiscard]] virtual DecryptResult LoadAssetBundle(const DecryptFileInfo& info) = 0;
  /// Starts loading the bundle in `info.fileLoadPath`.
  [[nodiscard]] virtual DecryptResult LoadAssetBundleAsync(const DecryptFileInfo& info) = 0;
  /// The bytes of the raw file `info.fileLoadPath`.
  [[nodiscard]] virtual std::vector<std::uint8_t> ReadFileData(const DecryptFileInfo& info) = 0;
  /// The text of the raw file `info.fileLoadPath`.
  [[nodiscard]] virtual std::string ReadFileText(const DecryptFileInfo& info) = 0;
};

} // namespace engine::assets
