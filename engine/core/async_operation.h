#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

namespace detail {
struct RoutineState;
}

/// Base of the engine's operations (requests, loads) that a routine can wait for with `co_yield`.
/// Completes once, on the main thread; routines waiting for it resume in the same frame's routine
/// pass (or the next one when it completes after that pass).
class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
  virtual ~AsyncOperation() = default;

  /// Whether the operation has finished, successfully or not.
  [[nodiscard]] bool IsDone() const { return done_; }
  /// Progress from 0 to 1.
  [[nodiscard]] virtual float Progress() const { return done_ ? 1.0f : progress_; }
  /// Runs `callback` when the operation completes, or at once when it already has.
  void OnCompleted(std::function<void()> callback);

  /// Internal: registers a routine that waits for this operation.
  void AddWaiter(std::shared_ptr<detail::RoutineState> routine);

protected:
  void SetProgress(float value) { progress_ = value; }
  /// Marks the operation done, runs the completion callbacks and wakes waiting routines.
  void Complete();

private:
  bool done_ = false;
  float progress_ = 0;
  std::vector<std::function<void()>> callbacks_;
  std::vector<std::shared_ptr<detail::RoutineState>> waiters_;
};

} // namespace engine
