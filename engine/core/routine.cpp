/*
 * Connects the coroutine promise to Routine, handing over nested frames and destroying finished
 * ones.
 */
#include "engine/core/routine.h"

namespace engine {

bool RoutineHandle::IsRunning() const {
  return state_ != nullptr && !state_->finished;
}

namespace detail {

Routine RoutinePromise::get_return_object() {
  return Routine(std::coroutine_handle<RoutinePromise>::from_promise(*this));
}

std::suspend_always RoutinePromise::yield_value(Routine&& nested) noexcept {
  auto h = nested.Release();
  if (!h) {
    return Set(NextFrame{});
  }
  return Set(NestedRoutine{h});
}

RoutineState::~RoutineState() {
  DestroyFrame();
}

void RoutineState::DestroyFrame() {
  if (handle) {
    // The member is emptied before destroy(), so destructors of the frame's locals that reach this
    // state find no frame to destroy twice.
    auto h = std::exchange(handle, {});
    h.destroy();
  }
}

} // namespace detail
} // namespace engine
