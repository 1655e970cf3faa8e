#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/behaviour.h"
#include "engine/core/delegate.h"
#include "engine/core/routine.h"

/// Calls a tick callback a number of times (or until stopped) at a fixed interval after an
/// initial delay, then a completion callback; each run is a routine on a host component. Every
/// scheduler made by `Get` stays in a static pool until its run completes or `StopAllCoroutine`
/// empties the pool. Times are seconds of scaled game time; waits come from
/// `WaitForSecondsCache`. Main thread only.
class Scheduler : public std::enable_shared_from_this<Scheduler> {
public:
  /// A tick or completion callback; empty means none.
  using Callback = engine::Delegate<void()>;

  /// No host, no callbacks, zero times; not in the pool, so it can never start.
  Scheduler() = default;

  /// A new pooled scheduler, not started: `time` ticks (-1: without end; 0 or other negatives:
  /// none) of `cb`, each followed by a wait of `duration` times the time scale read now.
  [[nodiscard]] static std::shared_ptr<Scheduler>
  Get(std::shared_ptr<engine::Behaviour> go, std::int32_t time, float duration, Callback cb);
  /// A one-shot call of `cb` `daley` seconds from now, hosted on the task runner and started at
  /// once; the run completes one frame after the tick.
  static std::shared_ptr<Scheduler> DaleyScheduler(float daley, Callback cb);

  /// Sets the wait before the first tick (not scaled); read when a run starts. Answers this
  /// scheduler, as do the other setters, the start and the stop, so calls chain on every
  /// scheduler: owning it when a std::shared_ptr holds it, else without owning it.
  std::shared_ptr<Scheduler> SetDaley(float d);
  /// Sets the completion callback; read when the run completes, so it may change meanwhile.
  std::shared_ptr<Scheduler> SetComplate(Callback comp);
  /// Starts a run on the host when not started already and the host is live and active; else
  /// logs the warning "Scheduler go is not active". The first step only begins the delay.
  std::shared_ptr<Scheduler> StartScheduler();
  /// Stops the run when started and the host is live; the scheduler stays where it is (in the
  /// pool or not) and may be started again from the delay on.
  std::shared_ptr<Scheduler> StopScheduler();
  /// Stops every pooled scheduler, in pool order, and empties the pool.
  static void StopAllCoroutine();
  /// Calls the tick callback once now, if set; the run is not affected.
  void ActionNow();

private:
  /// This scheduler, for chaining; never null.
  [[nodiscard]] std::shared_ptr<Scheduler> Self();
  /// A new run of this scheduler, not started.
  [[nodiscard]] engine::Routine UpdateScheduler();
  static engine::Routine Run(std::shared_ptr<Scheduler> self);

  std::shared_ptr<engine::Behaviour> _go;
  std::int32_t _time = 0;
  float _duration = 0;
  Callback _cb;
  engine::RoutineHandle _co;
  float _daley = 0;
  Callback _complate;
  bool isStart = false;
};
