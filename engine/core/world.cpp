/*
 * Does a scene's work for each frame: it starts and updates behaviours, resumes coroutine routines
 * whose wait is over and destroys what was marked. Resume runs one step of a routine and Schedule
 * files it under the wait it asked for, until RunRoutines or RunEndOfFrame takes it out again.
 * Finish ends a routine and puts those waiting for it on the ready list. RunRoutines takes the
 * clocks, the frame count and `thisFrame` as it finds them, so they must be set for the frame
 * beforehand.
 */
#include "engine/core/world.h"

#include <algorithm>

#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_access.h"

namespace engine::detail {

namespace {

// Timers due within this margin count as due, so sums of frame durations that land a hair below
// a deadline (0.1 + 0.2 + ...) do not cost a frame.
constexpr double kTimerSlack = 1e-6;

void LogRoutineError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Logger::LogException(e);
  } catch (...) {
    Logger::LogException(Exception("Unknown exception in a routine"));
  }
}

} // namespace

World& CurrentWorld() {
  return Player::Current().World();
}

std::shared_ptr<RoutineState> World::Start(Behaviour* owner,
                                           std::coroutine_handle<RoutinePromise> h) {
  auto state = std::make_shared<RoutineState>();
  state->handle = h;
  state->owner = owner;
  // Listed with its owner before the first step, so that Finish can remove it if that step is also
  // the last. The returned state may therefore already be finished.
  SceneAccess::Routines(*owner).push_back(state);
  Resume(state);
  return state;
}

void World::Resume(const std::shared_ptr<RoutineState>& routine) {
  if (routine->finished || !routine->handle) {
    return;
  }
  // Makes timers set for an earlier wait stale: one stored with id 3 is dropped by RunRoutines
  // once the routine is at 4.
  ++routine->waitId;
  // While this is set, Finish leaves the frame alone, because a coroutine frame may only be
  // destroyed while suspended.
  routine->running = true;
  routine->handle.resume();
  routine->running = false;
  auto& promise = routine->handle.promise();
  if (routine->finished) {
    // Stopped during its own step: the frame goes now that the step is over.
    routine->DestroyFrame();
    return;
  }
  if (promise.error) {
    // Taken out before Finish, which destroys the frame and the promise in it. The error is logged
    // rather than thrown on, so the other routines of the pass still run.
    auto error = std::exchange(promise.error, nullptr);
    Finish(routine);
    LogRoutineError(error);
    return;
  }
  if (routine->handle.done()) {
    Finish(routine);
    return;
  }
  // Resets the stored wait to the next frame, so an old wait is not used twice.
  Schedule(routine, std::exchange(promise.wait, NextFrame{}));
}

void World::Schedule(const std::shared_ptr<RoutineState>& routine, Wait wait) {
  std::visit(
      [&](auto& w) {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, NextFrame>) {
          nextFrame.push_back(routine);
        } else if constexpr (std::is_same_v<W, GameSeconds>) {
          // The frame number lets RunRoutines hold the timer back until a later frame, even for a
          // wait of 0 seconds.
          gameTimers.Push({gameTime + w.seconds, ++timerSeq, routine->waitId, frameCount, routine},
                          gameTime);
        } else if constexpr (std::is_same_v<W, RealSeconds>) {
          realTimers.Push({realTime + w.seconds, ++timerSeq, routine->waitId, frameCount, routine},
                          realTime);
        } else if constexpr (std::is_same_v<W, EndOfFrame>) {
          endOfFrame.push_back(routine);
        } else if constexpr (std::is_same_v<W, OperationWait>) {
          // A finished operation still costs a frame, whereas a finished routine, below, lets its
          // waiter go on through the ready list.
          if (w.operation->IsDone()) {
            nextFrame.push_back(routine);
          } else {
            w.operation->AddWaiter(routine);
          }
        } else if constexpr (std::is_same_v<W, RoutineWait>) {
          if (w.routine->finished) {
            ready.push_back(routine);
          } else {
            w.routine->waiters.push_back(routine);
          }
        } else if constexpr (std::is_same_v<W, NestedRoutine>) {
          // The child runs up to its first wait inside this call and shares the parent's owner.
          // The parent is queued at once only if the child ended in that step.
          auto child =
              Start(routine->owner,
                    std::coroutine_handle<RoutinePromise>::from_address(w.handle.address()));
          if (child->finished) {
            ready.push_back(routine);
          } else {
            child->waiters.push_back(routine);
          }
        }
      },
      wait);
}

void World::Finish(const std::shared_ptr<RoutineState>& routine) {
  if (routine->finished) {
    return;
  }
  // Set before the frame is destroyed, so a call that comes back here from a destructor in it
  // returns at once.
  routine->finished = true;
  if (!routine->running) {
    routine->DestroyFrame();
  }
  if (routine->owner != nullptr) {
    auto& list = SceneAccess::Routines(*routine->owner);
    auto it = std::find(list.begin(), list.end(), routine);
    if (it != list.end()) {
      list.erase(it);
    }
  }
  // Waiters are also woken when the routine ended by an error, so they do not wait forever.
  for (auto& w : routine->waiters) {
    ready.push_back(std::move(w));
  }
  routine->waiters.clear();
}

void World::RunRoutines() {
  // Scratch lists kept between frames, so a frame allocates nothing for them.
  auto& due = dueScratch;
  auto& later = laterScratch;
  due.clear();
  due.swap(thisFrame);
  auto collect = [&](TimerQueue& queue, double now) {
    queue.Advance(now);
    auto& timers = queue.near;
    // The top is the earliest deadline. With the clock at 0.9999999, a deadline of 1.0 is due, as
    // it is below 1.0000009.
    while (!timers.empty() && timers.top().deadline <= now + kTimerSlack) {
      const Timer& t = timers.top();
      if (t.frame >= frameCount) {
        later.push_back(t); // began this frame: due in the next one at the earliest
      } else if (!t.routine->finished && t.routine->waitId == t.waitId) {
        due.push_back(t.routine);
      }
      timers.pop();
    }
    // Put back only after the loop; pushed back inside it, they would come to the top again
    // without end.
    for (auto& t : later) {
      timers.push(std::move(t));
    }
    later.clear();
  };
  // Both queues are collected before anything resumes, so waits begun in this pass are not added
  // to it. The order is frame waits, game timers, real timers.
  collect(gameTimers, gameTime);
  collect(realTimers, realTime);
  for (auto& r : due) {
    Resume(r);
  }
  due.clear();
  // Routines woken by an operation or by the end of a routine resume in this pass, including those
  // woken while it runs.
  while (!ready.empty()) {
    // Resume may add to `ready`, so the loop walks a list of its own.
    auto batch = std::move(ready);
    ready.clear();
    for (auto& r : batch) {
      Resume(r);
    }
  }
}

void World::RunEndOfFrame() {
  // A routine that waits for the end of the frame again lands in the emptied list and runs at the
  // next call.
  auto due = std::move(endOfFrame);
  endOfFrame.clear();
  for (auto& r : due) {
    Resume(r);
  }
}

void World::RunStarts() {
  // A start may add further behaviours, which then start in the same call. The limit stops an
  // endless chain; what is left stays pending.
  for (int pass = 0; pass < 16 && !pendingStart.empty(); ++pass) {
    auto pending = std::move(pendingStart);
    pendingStart.clear();
    for (auto& weak : pending) {
      auto b = weak.lock();
      if (!b || b->IsDestroyed() || SceneAccess::Started(*b)) {
        continue;
      }
      if (!b->IsActiveAndEnabled()) {
        pendingStart.push_back(weak); // starts once it is enabled and active again
        continue;
      }
      SceneAccess::RunStart(*b);
    }
    // When only dead or inactive behaviours remain, another pass would change nothing.
    if (std::all_of(pendingStart.begin(), pendingStart.end(), [](const auto& w) {
          auto b = w.lock();
          return !b || !b->IsActiveAndEnabled();
        })) {
      break;
    }
  }
}

void World::RunUpdates() {
  // A copy, since updates may change the list. The tests are made just before each update because
  // an earlier one may have disabled or destroyed the behaviour.
  auto snapshot = behaviours;
  for (auto& b : snapshot) {
    if (SceneAccess::Started(*b) && !b->IsDestroyed() && b->IsActiveAndEnabled()) {
      SceneAccess::RunUpdate(*b);
    }
  }
}

void World::DestroyMarked() {
  // Destroy hooks may mark more objects; those go in the same frame.
  while (!destroyQueue.empty() || !componentDestroyQueue.empty()) {
    auto objs = std::move(destroyQueue);
    destroyQueue.clear();
    for (auto& o : objs) {
      DestroyNow(o);
    }
    auto comps = std::move(componentDestroyQueue);
    componentDestroyQueue.clear();
    for (auto& c : comps) {
      DestroyComponentNow(c);
    }
  }
  Compact();
}

void World::DestroyNow(const std::shared_ptr<SceneObject>& object) {
  if (!object || object->IsDestroyed()) {
    return;
  }
  std::vector<std::shared_ptr<SceneObject>> subtree;
  // Collected while the nodes are still linked; the list also keeps the objects alive through the
  // hooks.
  SceneAccess::CollectSubtree(object, subtree);
  // Disable everything first, then destroy hooks, parents before children.
  for (auto& o : subtree) {
    for (auto& b : o->GetComponents<Behaviour>()) {
      SceneAccess::RunDisable(*b);
    }
  }
  for (auto& o : subtree) {
    for (auto& b : o->GetComponents<Behaviour>()) {
      b->StopAllRoutines();
      SceneAccess::RunDestroyHook(*b);
    }
  }
  // Only the top node leaves its parent. The marking below waits until all the hooks have run.
  object->GetNode()->Detach();
  for (auto& o : subtree) {
    SceneAccess::MarkObjectDestroyed(*o);
  }
  needsCompaction = true;
}

void World::DestroyComponentNow(const std::shared_ptr<Component>& component) {
  if (!component || component->IsDestroyed()) {
    return;
  }
  // Read before the component is marked, and held so the owner outlives the hooks.
  auto owner = component->Owner();
  if (auto b = std::dynamic_pointer_cast<Behaviour>(component)) {
    SceneAccess::RunDisable(*b);
    b->StopAllRoutines();
    SceneAccess::RunDestroyHook(*b);
  }
  SceneAccess::MarkComponentDestroyed(*component);
  if (owner) {
    SceneAccess::RemoveComponent(*owner, component);
  }
  needsCompaction = true;
}

void World::DestroyAll() {
  // Destroy hooks may create new objects, so it repeats, for at most 8 rounds.
  for (int guard = 0; guard < 8 && !objects.empty(); ++guard) {
    auto all = objects;
    for (auto& o : all) {
      // Roots go first and take their subtrees along, so parents precede children. The second loop
      // picks up what is left and passes over destroyed objects.
      if (!o->IsDestroyed() && o->GetNode()->Parent() == nullptr) {
        DestroyNow(o);
      }
    }
    for (auto& o : all) {
      DestroyNow(o);
    }
    destroyQueue.clear();
    componentDestroyQueue.clear();
    Compact();
  }
  nextFrame.clear();
  thisFrame.clear();
  ready.clear();
  endOfFrame.clear();
  gameTimers = {};
  realTimers = {};
}

void World::Compact() {
  // The sweep walks three whole lists, so it runs only after something was destroyed.
  if (!needsCompaction) {
    return;
  }
  needsCompaction = false;
  std::erase_if(objects, [](const auto& o) { return o->IsDestroyed(); });
  std::erase_if(behaviours, [](const auto& b) { return b->IsDestroyed(); });
  std::erase_if(pendingStart, [](const auto& w) {
    auto b = w.lock();
    return !b || b->IsDestroyed();
  });
}

} // namespace engine::detail
