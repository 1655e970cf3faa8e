/*
 * Ends an operation by storing its status and error text before `Complete`, so anything waiting
 * there reads the final outcome.
 */
#include "engine/assets/package_operation.h"

namespace engine::assets {

void PackageOperation::Succeed() {
  if (IsDone()) {
    return;
  }
  status_ = OperationStatus::Succeed;
  error_.clear();
  Complete();
}

void PackageOperation::Fail(std::string error) {
  if (IsDone()) {
    return;
  }
  status_ = OperationStatus::Failed;
  error_ = std::move(error);
  Complete();
}

} // namespace engine::assets
