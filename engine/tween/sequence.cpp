#include "engine/tween/sequence.h"

#include <algorithm>

#include "engine/core/errors.h"

namespace engine::tween {

std::shared_ptr<Sequence> Sequence::Create() {
  return std::make_shared<Sequence>(Key{});
}

Sequence& Sequence::Append(std::shared_ptr<Tween> tween) {
  if (!tween) {
    throw NullReferenceError("Append: the tween is null");
  }
  if (!IsEditable()) {
    throw InvalidOperationError("Append: the sequence has already been played");
  }
  if (tween.get() == this) {
    throw ArgumentError("Append: a sequence cannot contain itself");
  }
  for (auto t = Parent(); t != nullptr; t = t->Parent()) {
    if (t == tween) {
      throw ArgumentError("Append: a sequence cannot contain itself");
    }
  }
  if (tween->InSequence()) {
    throw ArgumentError("Append: the tween is already in a sequence");
  }
  if (!tween->IsEditable()) {
    throw ArgumentError("Append: the tween has already been played");
  }
  if (HasOwnSettings(*tween)) {
    throw ArgumentError("Append: a tween in a sequence cannot have loops or callbacks of its own");
  }
  Adopt(*tween, *this);
  children_.push_back(std::move(tween));
  return *this;
}

Tween::Ticks Sequence::PassTicks() const {
  Ticks total = 0;
  for (const auto& child : children_) {
    total += PassTicksOf(*child);
  }
  return total;
}

void Sequence::Seek(Ticks from, Ticks to) {
  // Children whose span meets the stretch are brought along in the order of travel, so the one
  // holding `to` comes last and each reads its start values after the one before it has ended.
  // A child that already ended at `from` (its last seek reached its end) is left alone.
  const std::size_t n = children_.size();
  std::vector<Ticks> starts(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    starts[i + 1] = starts[i] + PassTicksOf(*children_[i]);
  }
  auto local = [&](std::size_t i, Ticks t) {
    return std::clamp(t - starts[i], Ticks{0}, starts[i + 1] - starts[i]);
  };
  if (to >= from) {
    for (std::size_t i = 0; i < n; ++i) {
      const Ticks s = starts[i];
      const Ticks e = starts[i + 1];
      if (s > to) {
        break;
      }
      if (e > from || (e == from && s == e)) {
        SeekChild(*children_[i], local(i, from), local(i, to));
      }
    }
  } else {
    for (std::size_t i = n; i-- > 0;) {
      const Ticks s = starts[i];
      const Ticks e = starts[i + 1];
      if (e < to) {
        break;
      }
      if (s < from || (s == from && s == e)) {
        SeekChild(*children_[i], local(i, from), local(i, to));
      }
    }
  }
}

} // namespace engine::tween
