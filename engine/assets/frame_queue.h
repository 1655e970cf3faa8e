#pragma once

// Internal: deferred work of the bundle loader and the package manager.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {
class Player;
}

namespace engine::assets::detail {

/// Runs work at the start of later frames of one player (a player service, so operations of a
/// test's player never outlive it). Main thread only.
class FrameQueue {
public:
  explicit FrameQueue(Player& player);
  ~FrameQueue();
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  /// The current player's queue; InvalidOperationError when no player runs.
  [[nodiscard]] static FrameQueue& Current();

  /// Runs `task` once at the start of the next frame; tasks posted while the queue runs wait for
  /// the frame after.
  void Post(std::function<void()> task);
  /// Runs `tick` at the start of every frame while `owner` lives and `tick` answers true.
  void AddTicker(std::weak_ptr<void> owner, std::function<bool()> tick);

private:
  void RunFrame();

  Player& player_;
  int hook_ = 0;
  std::vector<std::function<void()>> posted_;
  std::vector<std::pair<std::weak_ptr<void>, std::function<bool()>>> tickers_;
};

} // namespace engine::assets::detail
