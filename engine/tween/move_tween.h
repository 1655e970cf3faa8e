#pragma once

#include <memory>
#include <optional>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/tween/tween.h"

namespace engine::tween {

/// Moves a node's world position in a straight line, at constant speed (linear easing, no
/// snapping to whole units), from the position the node has when the move starts to an end
/// position. Its target is the node unless set otherwise.
class MoveTween final : public Tween {
  struct Key {};

public:
  /// A move of `node` to `endValue` over `duration` seconds. NullReferenceError when `node` is
  /// null; ArgumentError for a negative or non-finite duration.
  [[nodiscard]] static std::shared_ptr<MoveTween> Create(std::shared_ptr<Node> node, Vec3 endValue,
                                                         double duration);
  /// Internal: use `Create`.
  MoveTween(Key, std::shared_ptr<Node> node, Vec3 endValue, Ticks duration);

  /// The node that moves.
  [[nodiscard]] const std::shared_ptr<Node>& GetNode() const { return node_; }
  [[nodiscard]] Vec3 EndValue() const { return end_; }
  /// The world position read when the move started; empty before that.
  [[nodiscard]] std::optional<Vec3> StartValue() const { return start_; }

protected:
  [[nodiscard]] Ticks PassTicks() const override { return duration_; }
  void Seek(Ticks from, Ticks to) override;

private:
  std::shared_ptr<Node> node_;
  Vec3 end_;
  Ticks duration_;
  std::optional<Vec3> start_;
};

/// Shorthand for `MoveTween::Create`.
[[nodiscard]] std::shared_ptr<MoveTween> Move(std::shared_ptr<Node> node, Vec3 endValue,
                                              double duration);

} // namespace engine::tween
