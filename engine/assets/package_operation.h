#pragma once

#include <memory>
#include <string>

#include "engine/core/async_operation.h"
#include "engine/core/enum_info.h"

namespace engine::assets {

/// Where an operation of the package manager stands, with its fixed values.
enum class OperationStatus : int { None = 0, Processing = 1, Succeed = 2, Failed = 3 };

/// Base of the package manager's operations: a routine can `co_yield` one to wait until it ends.
/// It ends once, with the status `Succeed` or `Failed` and, when failed, an error text; it never
/// ends inside the call that made it, so a routine that waits for it resumes in a later frame.
class PackageOperation : public AsyncOperation {
public:
  /// None before it starts, Processing while it runs, then Succeed or Failed.
  [[nodiscard]] OperationStatus Status() const { return status_; }
  /// Why it failed; "" otherwise.
  [[nodiscard]] const std::string& Error() const { return error_; }

  /// Internal: the operation has started.
  void Start() { status_ = OperationStatus::Processing; }
  /// Internal: ends the operation successfully.
  void Succeed();
  /// Internal: ends the operation with `error`.
  void Fail(std::string error);
  /// Internal: keeps `resource` (a running request) alive as long as the operation.
  void Hold(std::shared_ptr<void> resource) { held_ = std::move(resource); }

private:
  OperationStatus status_ = OperationStatus::None;
  std::string error_;
  std::shared_ptr<void> held_;
};

/// The host-play initialisation of a package.
class InitializationOperation : public PackageOperation {};

/// A request for the package's current version on the server.
class RequestPackageVersionOperation : public PackageOperation {
public:
  /// The version the server named; "" until the request succeeded.
  [[nodiscard]] const std::string& PackageVersion() const { return version_; }
  /// Internal: ends the request with `version`.
  void SucceedWith(std::string version) {
    version_ = std::move(version);
    Succeed();
  }

private:
  std::string version_;
};

/// The update of a package's manifest to a version: when it succeeds the manifest is verified,
/// stored in the cache and active.
class UpdatePackageManifestOperation : public PackageOperation {};

} // namespace engine::assets

GC_ENUM_INFO(engine::assets::OperationStatus, None, Processing, Succeed, Failed);
