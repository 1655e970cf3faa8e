/*
 * Moves a node by computing its position afresh from the pass time on each seek, rather than
 * adding steps. The start is read once, on the first seek, and the end is fixed at creation.
 */
#include "engine/tween/move_tween.h"

#include "engine/core/errors.h"

namespace engine::tween {

std::shared_ptr<MoveTween> MoveTween::Create(std::shared_ptr<Node> node, Vec3 endValue,
                                             double duration) {
  if (!node) {
    throw NullReferenceError("Move: the node is null");
  }
  const Ticks ticks = ToTicks(duration);
  auto tween = std::make_shared<MoveTween>(Key{}, std::move(node), endValue, ticks);
  // The `node` parameter was moved from above, so the target is taken from the tween's own
  // pointer.
  tween->SetTarget(tween->node_);
  return tween;
}

MoveTween::MoveTween(Key, std::shared_ptr<Node> node, Vec3 endValue, Ticks duration)
    : node_(std::move(node)), end_(endValue), duration_(duration) {}

void MoveTween::Seek(Ticks /*from*/, Ticks to) {
  if (!IsLive(node_)) {
    return; // the node's object was destroyed: nothing left to move
  }
  // Reading this late lets a move in a sequence start where the previous one left the node;
  // keeping it makes later loop passes reuse the same start.
  if (!start_) {
    start_ = node_->Position();
  }
  const Vec3 s = *start_;
  Vec3 value;
  // Tested before the start case so that a zero duration, where `to` is 0, lands on the end.
  if (to >= duration_) {
    value = end_; // exactly the end, whatever the rounding of the steps before
  } else if (to <= 0) {
    value = s;
  } else {
    // With a duration of 2000000 ticks, `to` = 500000 gives 0.25, so x going from 4 to 8 is set to
    // 5.
    const double f = static_cast<double>(to) / static_cast<double>(duration_);
    auto lerp = [f](float a, float b) {
      return static_cast<float>(static_cast<double>(a) +
                                (static_cast<double>(b) - static_cast<double>(a)) * f);
    };
    value = {lerp(s.x, end_.x), lerp(s.y, end_.y), lerp(s.z, end_.z)};
  }
  node_->Position(value);
}

std::shared_ptr<MoveTween> Move(std::shared_ptr<Node> node, Vec3 endValue, double duration) {
  return MoveTween::Create(std::move(node), endValue, duration);
}

} // namespace engine::tween
