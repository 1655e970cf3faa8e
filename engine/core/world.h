#pragma once

// Internal state of a player: the scene and the routine scheduler. Not for use outside the engine.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <queue>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace engine::detail {

struct Timer {
  double deadline;
  std::uint64_t seq;
  std::uint64_t waitId;
  long frame; // frame in which the wait began: a wait never ends in the frame it began
  std::shared_ptr<RoutineState> routine;
  bool operator>(const Timer& o) const {
    return deadline != o.deadline ? deadline > o.deadline : seq > o.seq;
  }
};
using TimerHeap = std::priority_queue<Timer, std::vector<Timer>, std::greater<>>;

/// Timers in two heaps: those due within `kHorizon` seconds, and the rest, which move over as
/// their time comes near. A frame's work then grows with the timers that are nearly due, not with
/// every routine asleep in a long wait.
struct TimerQueue {
  static constexpr double kHorizon = 1.0;
  TimerHeap near, far;

  /// Files `t`. A deadline that is not a number is taken as `now`: it compares with nothing, so
  /// in a heap it would hold back every timer behind it. One at +infinity is not filed at all:
  /// that wait never ends, and its routine sleeps until it is stopped.
  void Push(Timer t, double now) {
    if (std::isnan(t.deadline)) {
      t.deadline = now;
    } else if (t.deadline == std::numeric_limits<double>::infinity()) {
      return;
    }
    (t.deadline <= now + kHorizon ? near : far).push(std::move(t));
  }
  /// Moves the timers that come within the horizon of `now` to the near heap.
  void Advance(double now) {
    while (!far.empty() && far.top().deadline <= now + kHorizon) {
      near.push(far.top());
      far.pop();
    }
  }
};

struct World {
  // Scene.
  std::vector<std::shared_ptr<SceneObject>> objects;  // creation order
  std::vector<Node*> roots;                           // sibling order of root nodes
  std::vector<std::shared_ptr<Behaviour>> behaviours; // creation order, for starts and updates
  std::vector<std::weak_ptr<Behaviour>> pendingStart;
  std::vector<std::shared_ptr<SceneObject>> destroyQueue;
  std::vector<std::shared_ptr<Component>> componentDestroyQueue;
  bool needsCompaction = false;

  // Clock.
  double gameTime = 0, realTime = 0, deltaTime = 0, unscaledDeltaTime = 0;
  float timeScale = 1;
  long frameCount = 0;

  // Routine scheduler.
  std::vector<std::shared_ptr<RoutineState>> nextFrame; // waiting for the next frame
  std::vector<std::shared_ptr<RoutineState>> thisFrame; // due in this frame's routine pass
  std::vector<std::shared_ptr<RoutineState>> ready;     // woken by operations and ended routines
  std::vector<std::shared_ptr<RoutineState>> endOfFrame;
  TimerQueue gameTimers, realTimers;
  std::vector<std::shared_ptr<RoutineState>> dueScratch;
  std::vector<Timer> laterScratch;
  std::uint64_t timerSeq = 0;

  /// Files `routine` under the wait its last step yielded.
  void Schedule(const std::shared_ptr<RoutineState>& routine, Wait wait);
  /// Runs one step of `routine` and files it under its next wait (or ends it).
  void Resume(const std::shared_ptr<RoutineState>& routine);
  /// Marks `routine` ended, destroys its frame unless it is running, wakes its waiters.
  void Finish(const std::shared_ptr<RoutineState>& routine);
  /// Starts a coroutine on `owner`: first step at once. Answers the routine's state.
  std::shared_ptr<RoutineState> Start(Behaviour* owner, std::coroutine_handle<RoutinePromise> h);

  /// Makes the routines that waited for the next frame due in this one.
  void BeginFrame() { thisFrame.swap(nextFrame); }
  void RunRoutines();
  void RunEndOfFrame();
  void RunStarts();
  void RunUpdates();
  void DestroyMarked();
  /// Destroys `object` and its descendants now, running their hooks.
  void DestroyNow(const std::shared_ptr<SceneObject>& object);
  void DestroyComponentNow(const std::shared_ptr<Component>& component);
  void DestroyAll();
  void Compact();
};

/// The current player's world; InvalidOperationError when there is no player.
World& CurrentWorld();

} // namespace engine::detail
