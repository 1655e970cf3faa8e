#pragma once

#include <memory>

#include "engine/core/delegate.h"
#include "engine/core/routine.h"

/// Runs a handler once, on the first frame on which a condition holds, by polling the condition
/// once a frame in a routine of the task runner's group `Waiter`. There is no time-out.
class CallWaiter {
public:
  /// The condition: true means the handler may run now.
  using Conditions = engine::Delegate<bool()>;

  /// Stores both callbacks, which are required (calling a missing one fails the polling
  /// routine); starts nothing.
  CallWaiter(Conditions _conditions, engine::Delegate<void()> _handler);

  /// A new waiter, already polling: when the condition holds now, the handler runs before this
  /// returns. The waiter may be dropped: the polling goes on without it.
  static std::shared_ptr<CallWaiter> CallBackByConditios(Conditions _conditions,
                                                         engine::Delegate<void()> _handler);

  /// Starts a polling routine under `Waiter` (making the task runner if needed) and keeps its
  /// handle, replacing an earlier one; its first poll runs inside this call.
  void Process();
  /// Stops the newest polling routine through the task runner; nothing without one.
  void Stop();
  /// A new polling routine for this waiter, not started. It holds its own copies of the two
  /// callbacks, so it may outlive the waiter.
  [[nodiscard]] engine::Routine CoroutineDoing();

private:
  engine::Delegate<void()> handler;
  Conditions conditions;
  engine::RoutineHandle coroutine;
};
