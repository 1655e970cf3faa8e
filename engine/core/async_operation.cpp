/*
 * Holds callbacks and waiting routines until the operation completes, then moves the routines to
 * the current player's ready list and runs the callbacks. Without a player the waiters are
 * dropped.
 */
#include "engine/core/async_operation.h"

#include "engine/core/player.h"
#include "engine/core/world.h"

namespace engine {

void AsyncOperation::OnCompleted(std::function<void()> callback) {
  if (!callback) {
    return;
  }
  if (done_) {
    callback();
    return;
  }
  callbacks_.push_back(std::move(callback));
}

void AsyncOperation::AddWaiter(std::shared_ptr<detail::RoutineState> routine) {
  waiters_.push_back(std::move(routine));
}

void AsyncOperation::Complete() {
  if (done_) {
    return;
  }
  // Set before the callbacks run, so a nested Complete returns early and a nested OnCompleted
  // calls at once.
  done_ = true;
  progress_ = 1;
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  auto waiters = std::move(waiters_);
  waiters_.clear();
  if (auto* player = Player::TryCurrent()) {
    auto& ready = player->World().ready;
    for (auto& w : waiters) {
      ready.push_back(std::move(w));
    }
  }
  for (auto& cb : callbacks) {
    cb();
  }
}

} // namespace engine
