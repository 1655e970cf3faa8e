#pragma once

#include <memory>
#include <vector>

#include "engine/core/player.h"
#include "engine/tween/tween.h"

namespace engine::tween {

/// The player's service that updates the played tweens, once per frame in a frame hook (so
/// before the behaviours' `Update`), by the frame's scaled game time. A callback that throws
/// ends its tween (killed, no completion) and the exception goes to the engine's logger. Made on
/// first use and destroyed with its player, together with the tweens it holds.
class TweenRunner {
public:
  /// Installs the frame hook on `player`.
  explicit TweenRunner(Player& player);
  TweenRunner(const TweenRunner&) = delete;
  TweenRunner& operator=(const TweenRunner&) = delete;

  /// The current player's runner, made on first use. InvalidOperationError without a player.
  [[nodiscard]] static TweenRunner& Current();

  /// Holds a tween that `Tween::Play` has just marked playing; it updates from the next frame.
  void Add(std::shared_ptr<Tween> tween);
  /// Kills, without completing them, the playing tweens filed under `targetId`; answers how many.
  int Kill(const void* targetId);
  /// Playing tweens (not those inside sequences).
  [[nodiscard]] int PlayingCount() const;
  /// Playing tweens filed under `targetId`.
  [[nodiscard]] int PlayingCount(const void* targetId) const;

private:
  struct Entry {
    std::shared_ptr<Tween> tween;
    long playFrame; // frame in which it was played: it first updates in the frame after
  };
  void Update();
  void Sweep();

  std::vector<Entry> tweens_;
  bool updating_ = false;
};

/// Kills, without completing them, the current player's playing tweens filed under `targetId`
/// (see `TargetId`); answers how many. Without a player, none.
int Kill(const void* targetId);
/// Kills the playing tweens whose target is `target`.
template <class T> int Kill(const std::shared_ptr<T>& target) {
  return Kill(TargetId(target));
}
/// Kills the playing tweens whose target is `target`.
template <class T> int Kill(const T* target) {
  return Kill(TargetId(target));
}

} // namespace engine::tween
