#pragma once

#include <memory>
#include <vector>

#include "engine/tween/tween.h"

namespace engine::tween {

/// Tweens played one after another as one tween: each appended tween starts when the ones
/// before it have ended, in the same update when a frame crosses the boundary, so the time left
/// over from one goes on into the next. A backward (yoyo) pass runs them in reverse order, each
/// from its end values to its start values.
class Sequence final : public Tween {
  struct Key {};

public:
  /// An empty sequence (zero length until tweens are appended).
  [[nodiscard]] static std::shared_ptr<Sequence> Create();
  /// Internal: use `Create`.
  explicit Sequence(Key) {}

  /// Adds `tween` at the end. The sequence then drives it: it must not have been played, be in
  /// another sequence, or have loops or callbacks of its own (ArgumentError; NullReferenceError
  /// for null). InvalidOperationError once this sequence (or one it is in) has been played.
  Sequence& Append(std::shared_ptr<Tween> tween);
  /// The appended tweens, in order.
  [[nodiscard]] const std::vector<std::shared_ptr<Tween>>& Tweens() const { return children_; }

protected:
  [[nodiscard]] Ticks PassTicks() const override;
  void Seek(Ticks from, Ticks to) override;

private:
  std::vector<std::shared_ptr<Tween>> children_;
};

} // namespace engine::tween
