/*
 * Keeps a tween's clock and state and turns frame times into calls of the subclass's `Seek`.
 * `Play` hands an idle tween to the runner, whose updates add to the summed seconds, convert the
 * sum to ticks and cap it at the end of the last pass. `Advance` then splits the stretch since the
 * previous update into passes. A tween inside a sequence is refused its own playback and settings,
 * since the sequence seeks it directly.
 */
#include "engine/tween/tween.h"

#include <cmath>
#include <limits>

#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/tween/tween_runner.h"

namespace engine::tween {

namespace {

constexpr double kTicksPerSecond = 1e6;
constexpr Tween::Ticks kNoEnd = std::numeric_limits<Tween::Ticks>::max();

} // namespace

Tween& Tween::SetTargetId(const void* id) {
  target_ = id;
  return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
  RequireRoot("SetLoops");
  if (loops == 0 || loops < -1) {
    throw ArgumentError("SetLoops: loops must be -1 or at least 1, not " + std::to_string(loops));
  }
  if (state_ != State::Idle) {
    throw InvalidOperationError("SetLoops: the tween has already been played");
  }
  loops_ = loops;
  loopType_ = type;
  return *this;
}

Tween& Tween::OnUpdate(std::function<void()> callback) {
  RequireRoot("OnUpdate");
  onUpdate_ = std::move(callback);
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
  RequireRoot("OnComplete");
  onComplete_ = std::move(callback);
  return *this;
}

Tween& Tween::Play() {
  RequireRoot("Play");
  if (state_ != State::Idle) {
    return *this;
  }
  // Fetched before the state changes: if there is no player and this throws, the tween stays idle
  // and can be played later.
  auto& runner = TweenRunner::Current();
  state_ = State::Playing;
  runner.Add(shared_from_this());
  return *this;
}

void Tween::Kill() {
  RequireRoot("Kill");
  if (state_ == State::Playing) {
    state_ = State::Killed;
  }
}

double Tween::Duration() const {
  return static_cast<double>(PassTicks()) / kTicksPerSecond;
}

double Tween::Elapsed() const {
  return static_cast<double>(ticks_) / kTicksPerSecond;
}

int Tween::CompletedLoops() const {
  const Ticks d = PassTicks();
  // A zero-length pass cannot be divided by; its loops all count as done together on completion.
  if (d == 0) {
    return state_ == State::Complete ? loops_ : 0;
  }
  const Ticks passes = ticks_ / d;
  if (passes > std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(passes);
}

Tween::Ticks Tween::ToTicks(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) {
    throw ArgumentError("A tween duration must be a finite number of seconds, at least 0");
  }
  const double ticks = std::round(seconds * kTicksPerSecond);
  // Converting a double beyond the range of `Ticks` is undefined, so huge durations are capped
  // before the cast.
  if (ticks >= static_cast<double>(kNoEnd)) {
    return kNoEnd;
  }
  return static_cast<Ticks>(ticks);
}

bool Tween::HasOwnSettings(const Tween& child) {
  return child.loops_ != 1 || child.onUpdate_ || child.onComplete_;
}

bool Tween::IsEditable() const {
  if (state_ != State::Idle) {
    return false;
  }
  // Sequences can be nested, so one played ancestor at any depth locks the tween.
  for (auto t = Parent(); t != nullptr; t = t->Parent()) {
    if (t->state_ != State::Idle) {
      return false;
    }
  }
  return true;
}

void Tween::RequireRoot(const char* what) const {
  if (inSequence_) {
    throw InvalidOperationError(std::string(what) +
                                ": the tween is inside a sequence, which drives it");
  }
}

bool Tween::Update(double dt) {
  if (state_ != State::Playing) {
    return false;
  }
  const bool first = !started_;
  started_ = true;
  seconds_ += dt;
  const Ticks d = PassTicks();
  Ticks total = kNoEnd;
  if (loops_ > 0) {
    // Compares by division first, because the product could overflow.
    total = d > kNoEnd / loops_ ? kNoEnd : d * loops_;
  }
  const Ticks now = std::min(ToTicks(seconds_), total);
  // The first update goes on even at time 0, so start values are read and a zero-length tween can
  // complete.
  if (!first && now == ticks_) {
    return true; // game time stood still: nothing moves, nothing is reported
  }
  Advance(ticks_, now, first);
  ticks_ = now;
  if (onUpdate_) {
    onUpdate_();
  }
  if (state_ != State::Playing) {
    return false; // killed by its own callback
  }
  if (loops_ > 0 && now >= total) {
    // Set before the callback, which therefore sees a completed tween and cannot turn it into a
    // killed one.
    state_ = State::Complete;
    if (onComplete_) {
      onComplete_();
    }
    return false;
  }
  return true;
}

void Tween::Advance(Ticks from, Ticks to, bool first) {
  const Ticks d = PassTicks();
  if (d == 0) {
    Seek(0, 0);
    return;
  }
  // A time on a boundary belongs to the end of the pass before it.
  auto passOf = [d](Ticks t) { return t == 0 ? Ticks{0} : (t - 1) / d; };
  const Ticks firstPass = passOf(from);
  const Ticks lastPass = passOf(to);
  // With d = 10, going from 4 to 25 forwards seeks 4 to 10, 0 to 10, then 0 to 5.
  for (Ticks k = firstPass; k <= lastPass; ++k) {
    // With first pass 0 and last pass 7, `k` jumps from 1 to 6; it keeps its true pass number, so
    // the yoyo direction stays right.
    if (k == firstPass + 1 && lastPass - k > 1) {
      // Whole passes in between leave nothing behind that the pass before the last one does
      // not set again (start values were read in the first pass), so they are skipped.
      k = lastPass - 1;
    }
    const Ticks a = k == firstPass ? from - k * d : 0;
    const Ticks b = k == lastPass ? to - k * d : d;
    // With d = 10 and `from` = 10, pass 0 is already at its end, so work resumes with pass 1.
    if (k == firstPass && a == d && k < lastPass && !first) {
      continue; // this pass ended in an earlier update
    }
    const bool backward = loopType_ == LoopType::Yoyo && k % 2 == 1;
    if (backward) {
      // Mirrors the times: with d = 10, 0 to 3 becomes 10 to 7.
      Seek(d - a, d - b);
    } else {
      Seek(a, b);
    }
  }
}

} // namespace engine::tween
