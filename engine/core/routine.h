#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/async_operation.h"

namespace engine {

class Behaviour;
class Routine;

/// Waits `seconds` of scaled game time. A wait of no number (NaN) ends on the next frame, as one
/// of 0 does; one of +infinity never ends. Neither holds back any other wait.
struct WaitForSeconds {
  float seconds = 0;
};
/// Waits `seconds` of real (unscaled) time; NaN and +infinity as for `WaitForSeconds`.
struct WaitForSecondsRealtime {
  float seconds = 0;
};
/// Waits until the end of the current frame, after every routine and update ran.
struct WaitForEndOfFrame {};

namespace detail {

struct NextFrame {};
struct GameSeconds {
  double seconds;
};
struct RealSeconds {
  double seconds;
};
struct EndOfFrame {};
struct OperationWait {
  std::shared_ptr<AsyncOperation> operation;
};
struct RoutineWait {
  std::shared_ptr<RoutineState> routine;
};
struct NestedRoutine {
  std::coroutine_handle<> handle;
};
using Wait = std::variant<NextFrame, GameSeconds, RealSeconds, EndOfFrame, OperationWait,
                          RoutineWait, NestedRoutine>;

struct RoutinePromise;

} // namespace detail

/// A handle of a started routine; empty when default-made. Copies refer to the same routine.
class RoutineHandle {
public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<detail::RoutineState> state) : state_(std::move(state)) {}

  /// Whether this handle refers to a routine (ended or not).
  explicit operator bool() const { return state_ != nullptr; }
  /// Whether the routine has neither ended nor been stopped.
  [[nodiscard]] bool IsRunning() const;
  friend bool operator==(const RoutineHandle&, const RoutineHandle&) = default;

  [[nodiscard]] const std::shared_ptr<detail::RoutineState>& State() const { return state_; }

private:
  std::shared_ptr<detail::RoutineState> state_;
};

namespace detail {

struct RoutinePromise {
  Wait wait = NextFrame{};
  std::exception_ptr error;

  Routine get_return_object();
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  void unhandled_exception() noexcept { error = std::current_exception(); }

  std::suspend_always yield_value(std::nullptr_t) noexcept { return Set(NextFrame{}); }
  std::suspend_always yield_value(const WaitForSeconds& w) noexcept {
    return Set(GameSeconds{w.seconds});
  }
  std::suspend_always yield_value(const WaitForSeconds* w) noexcept {
    return Set(GameSeconds{w != nullptr ? w->seconds : 0.0});
  }
  std::suspend_always yield_value(const std::shared_ptr<WaitForSeconds>& w) noexcept {
    return yield_value(w.get());
  }
  std::suspend_always yield_value(const WaitForSecondsRealtime& w) noexcept {
    return Set(RealSeconds{w.seconds});
  }
  std::suspend_always yield_value(const std::shared_ptr<WaitForSecondsRealtime>& w) noexcept {
    return Set(RealSeconds{w ? w->seconds : 0.0});
  }
  std::suspend_always yield_value(const WaitForEndOfFrame&) noexcept { return Set(EndOfFrame{}); }
  std::suspend_always yield_value(const WaitForEndOfFrame*) noexcept { return Set(EndOfFrame{}); }
  std::suspend_always yield_value(const std::shared_ptr<WaitForEndOfFrame>&) noexcept {
    return Set(EndOfFrame{});
  }
  template <class Op>
  requires std::is_base_of_v<AsyncOperation, Op> std::suspend_always
  yield_value(const std::shared_ptr<Op>& op)
  noexcept {
    if (!op) {
      return Set(NextFrame{});
    }
    return Set(OperationWait{op});
  }
  std::suspend_always yield_value(const RoutineHandle& other) noexcept {
    if (!other) {
      return Set(NextFrame{});
    }
    return Set(RoutineWait{other.State()});
  }
  /// Yielding a routine starts it on the same behaviour and waits until it ends.
  std::suspend_always yield_value(Routine&& nested) noexcept;

private:
  std::suspend_always Set(Wait w) noexcept {
    wait = std::move(w);
    return {};
  }
};

} // namespace detail

/// A resumable per-frame routine: a C++20 coroutine that `co_yield`s its waits
/// (`nullptr` for the next frame). Move-only; starts lazily when handed to `StartRoutine`.
class [[nodiscard]] Routine {
public:
  using promise_type = detail::RoutinePromise;
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  /// Whether this object holds a coroutine that has not been handed over.
  explicit operator bool() const { return static_cast<bool>(handle_); }
  /// Gives up ownership of the coroutine frame.
  [[nodiscard]] Handle Release() { return std::exchange(handle_, {}); }

private:
  void Reset() {
    if (handle_) {
      handle_.destroy();
      handle_ = {};
    }
  }
  Handle handle_;
};

namespace detail {

/// One started routine, shared by its behaviour, the scheduler queues and the handles.
struct RoutineState : std::enable_shared_from_this<RoutineState> {
  std::coroutine_handle<RoutinePromise> handle;
  Behaviour* owner = nullptr;
  bool running = false;     // inside resume() right now
  bool finished = false;    // ended, stopped or failed; the frame is gone (or goes after resume)
  std::uint64_t waitId = 0; // bumps with every new wait, so stale queue entries are skipped
  std::vector<std::shared_ptr<RoutineState>> waiters; // routines waiting for this one to end

  ~RoutineState();
  void DestroyFrame();
};

} // namespace detail

} // namespace engine
