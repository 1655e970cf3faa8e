#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "engine/core/object.h"

namespace engine::tween {

/// How a looping tween begins each pass after the first.
enum class LoopType : int {
  /// Every pass runs forwards from the start values.
  Restart = 0,
  /// Every second pass runs backwards, from the end values to the start values.
  Yoyo = 1,
};

/// The id under which tweens are filed for `Kill`: the target's address. Engine objects are taken
/// through their `engine::Object` base, so a node gives the same id whatever its static type.
template <class T> [[nodiscard]] const void* TargetId(const T* target) {
  if constexpr (std::is_base_of_v<Object, T>) {
    return static_cast<const void*>(static_cast<const Object*>(target));
  } else {
    return static_cast<const void*>(target);
  }
}
/// The id of the object that `target` holds.
template <class T> [[nodiscard]] const void* TargetId(const std::shared_ptr<T>& target) {
  return TargetId(target.get());
}

/// A value change over time, driven by the player's `TweenRunner` on game time once played.
///
/// Time model: a played tween gets its first update in the first frame that begins after `Play`,
/// and each update adds that frame's `Time::DeltaTime()`. Tween time is one running clock from
/// `Play`, kept in whole microseconds (durations are rounded to the microsecond when the tween
/// is made), so frame times carry over exactly from one tween of a sequence to the next and from
/// one loop pass to the next, and a tween of 0.05 s ends exactly on the frame whose sum of frame
/// times reaches 0.05 s. A time exactly on a pass boundary shows the end of the earlier pass.
/// Per frame: the values are set, then the per-update callback runs, then, on the frame that
/// reaches the end of the last pass, the completion callback. Tweens update in a frame hook,
/// before the behaviours' `Update` of the same frame.
///
/// Made by factories (`Move`, `Sequence::Create`) and held by `std::shared_ptr`; the runner
/// holds a playing tween until it completes or is killed.
class Tween : public std::enable_shared_from_this<Tween> {
public:
  /// Tween time in microseconds.
  using Ticks = std::int64_t;

  virtual ~Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  /// Files this tween under the object `target` for `Kill`.
  template <class T> Tween& SetTarget(const std::shared_ptr<T>& target) {
    return SetTargetId(TargetId(target));
  }
  /// Files this tween under the object `target` for `Kill`.
  template <class T> Tween& SetTarget(const T* target) { return SetTargetId(TargetId(target)); }
  /// Files this tween under a raw id (see `TargetId`); null files it under nothing.
  Tween& SetTargetId(const void* id);
  /// The id this tween is filed under; null when it has no target.
  [[nodiscard]] const void* Target() const { return target_; }

  /// Plays `loops` passes (-1: without end). ArgumentError for 0 or below -1; InvalidOperationError
  /// once played, or for a tween inside a sequence (the sequence loops instead).
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  [[nodiscard]] int Loops() const { return loops_; }
  [[nodiscard]] LoopType GetLoopType() const { return loopType_; }

  /// Runs after every update's new values are set. InvalidOperationError inside a sequence.
  Tween& OnUpdate(std::function<void()> callback);
  /// Runs once, after the last update of the last pass; never for a killed tween.
  /// InvalidOperationError inside a sequence.
  Tween& OnComplete(std::function<void()> callback);

  /// Hands the tween to the current player's runner; its first update comes in the next frame.
  /// A tween that is playing or finished is left as it is. InvalidOperationError inside a
  /// sequence or without a player.
  Tween& Play();
  /// Stops the tween where it is: no further update, no completion callback. Harmless when it is
  /// not playing. InvalidOperationError inside a sequence (kill the sequence).
  void Kill();

  /// Played and neither completed nor killed.
  [[nodiscard]] bool IsPlaying() const { return state_ == State::Playing; }
  /// Reached the end of its last pass.
  [[nodiscard]] bool IsComplete() const { return state_ == State::Complete; }
  /// Stopped by `Kill`.
  [[nodiscard]] bool IsKilled() const { return state_ == State::Killed; }
  /// Appended to a sequence, which drives it.
  [[nodiscard]] bool InSequence() const { return inSequence_; }
  /// The sequence that drives this tween; null when there is none or it is gone.
  [[nodiscard]] std::shared_ptr<const Tween> Parent() const { return parent_.lock(); }
  /// Not yet played, nor inside a played sequence: it may still be built up.
  [[nodiscard]] bool IsEditable() const;

  /// Seconds of one pass.
  [[nodiscard]] double Duration() const;
  /// Seconds of tween time since `Play`, up to the end of the last pass.
  [[nodiscard]] double Elapsed() const;
  /// Passes run to their end so far.
  [[nodiscard]] int CompletedLoops() const;

protected:
  Tween() = default;

  /// Length of one pass.
  [[nodiscard]] virtual Ticks PassTicks() const = 0;
  /// Brings the pass-local time from `from` to `to` (both within the pass; `to < from` runs
  /// backwards) and sets the values for `to`.
  virtual void Seek(Ticks from, Ticks to) = 0;

  /// Microseconds of `seconds`. ArgumentError for a negative or non-finite value.
  [[nodiscard]] static Ticks ToTicks(double seconds);
  /// Calls `child`'s `Seek`, for sequences.
  static void SeekChild(Tween& child, Ticks from, Ticks to) { child.Seek(from, to); }
  /// `child`'s pass length, for sequences.
  [[nodiscard]] static Ticks PassTicksOf(const Tween& child) { return child.PassTicks(); }
  /// Whether `child` has callbacks or loops of its own (which a sequence cannot honour).
  [[nodiscard]] static bool HasOwnSettings(const Tween& child);
  /// Marks `child` as driven by `parent`.
  static void Adopt(Tween& child, const Tween& parent) {
    child.parent_ = parent.weak_from_this();
    child.inSequence_ = true;
  }

private:
  friend class TweenRunner;
  enum class State { Idle, Playing, Complete, Killed };

  /// Adds `dt` seconds and updates; answers whether the tween still plays.
  bool Update(double dt);
  /// Walks the passes between the two tween times.
  void Advance(Ticks from, Ticks to, bool first);
  void RequireRoot(const char* what) const;

  const void* target_ = nullptr;
  int loops_ = 1;
  LoopType loopType_ = LoopType::Restart;
  std::function<void()> onUpdate_;
  std::function<void()> onComplete_;
  State state_ = State::Idle;
  bool started_ = false;
  double seconds_ = 0; // summed frame times; rounded to ticks on use, so nothing is lost
  Ticks ticks_ = 0;
  std::weak_ptr<const Tween> parent_; // weak: a sequence owns its tweens, not the reverse
  bool inSequence_ = false;           // stays set: a tween is appended once for good
};

} // namespace engine::tween
