/*
 * Bundles a package's folder and services into one shared object, which has no setters. Both
 * factories pass through the same constructor and differ in the kind they set and in whether a
 * remote service can be given. Null services and an empty root are stored as they come, without
 * any check or default filled in here.
 */
#include "engine/assets/file_system_parameters.h"

namespace engine::assets {

FileSystemParameters::FileSystemParameters(Kind kind,
                                           std::shared_ptr<IRemoteServices> remoteServices,
                                           std::shared_ptr<IDecryptionServices> decryptionServices,
                                           std::string rootDirectory)
    : kind_(kind), remote_(std::move(remoteServices)), decryption_(std::move(decryptionServices)),
      root_(std::move(rootDirectory)) {}

std::shared_ptr<FileSystemParameters> FileSystemParameters::MakeCacheFileSystemParameters(
    std::shared_ptr<IRemoteServices> remoteServices,
    std::shared_ptr<IDecryptionServices> decryptionServices, std::string rootDirectory) {
  return std::make_shared<FileSystemParameters>(Kind::Cache, std::move(remoteServices),
                                                std::move(decryptionServices),
                                                std::move(rootDirectory));
}

std::shared_ptr<FileSystemParameters> FileSystemParameters::MakeBuiltinFileSystemParameters(
    std::shared_ptr<IDecryptionServices> decryptionServices, std::string rootDirectory) {
  // Built-in files have no remote service, so `RemoteServices()` is null for this kind.
  return std::make_shared<FileSystemParameters>(
      Kind::Builtin, nullptr, std::move(decryptionServices), std::move(rootDirectory));
}

} // namespace engine::assets
