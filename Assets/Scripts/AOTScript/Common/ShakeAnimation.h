#pragma once

#include <memory>

#include "engine/core/delegate.h"
#include "engine/core/math.h"
#include "engine/core/node.h"

/// Shakes a node back and forth along a direction with a tween sequence, and puts it back
/// where it was. Only `Start` gives a shake its node, so every shake that plays is held by a
/// `std::shared_ptr`; the running sequence has the node as its target and holds the shake until
/// it completes or is killed.
class ShakeAnimation : public std::enable_shared_from_this<ShakeAnimation> {
public:
  /// Sets nothing; `Start` gives a shake its node and settings.
  ShakeAnimation() = default;
  // A copy would play on its own, with a sequence that outlives it; a move would leave the
  // running sequence finishing the emptied object.
  ShakeAnimation(const ShakeAnimation&) = delete;
  ShakeAnimation& operator=(const ShakeAnimation&) = delete;

  /// A new shake of `node` along `dir` × `dis`, each move taking `duration` seconds of game
  /// time, with `onUpdate` (may be empty) run on every update; already started.
  static std::shared_ptr<ShakeAnimation> Start(std::shared_ptr<engine::Node> node, engine::Vec3 dir,
                                               float dis, float duration,
                                               engine::Delegate<void()> onUpdate);

  /// Unless this shake is playing: notes the node's world position and plays pos → pos + offset
  /// → pos − offset and back in 4 × duration, then puts the node at the noted position.
  /// NullReferenceError without a node.
  void StartShake();

  /// Kills, without completing them, the tweens whose target is `node` (a shake on it among
  /// them); nothing is put back and that shake stays marked as playing. Null: nothing.
  static void Stop(const std::shared_ptr<engine::Node>& node);
  /// Kills the tweens whose target is the shake's node, puts the node back at the position
  /// noted at the start and marks the shake as not playing. NullReferenceError for null.
  static void Stop(const std::shared_ptr<ShakeAnimation>& shakeAnimation);

private:
  engine::Vec3 shakeDir{};
  float shakeDis = 0;
  float duration = 0;
  std::shared_ptr<engine::Node> go;
  bool isPlaying = false;
  engine::Vec3 pos{};
  engine::Delegate<void()> onUpdate;
};
