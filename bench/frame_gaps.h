#pragma once

// Frame pacing of a real-time frame loop, for the benchmark tools: the time from one frame's start
// to the next one's.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/core/player.h"

namespace bench {

/// Records the start of every frame of a player. Make it right after the player, before anything
/// else adds a frame hook, so that its hook runs first and sees the frame start itself.
class FrameGaps {
public:
  /// The gap that counts as a late frame at 60 frames a second.
  static constexpr double kLateSeconds = 0.020;

  explicit FrameGaps(engine::Player& player)
      : player_(player), hook_(player.AddFrameHook([this] { OnFrame(); })) {}
  ~FrameGaps() { player_.RemoveFrameHook(hook_); }
  FrameGaps(const FrameGaps&) = delete;
  FrameGaps& operator=(const FrameGaps&) = delete;

  /// Forgets what was recorded: gaps count from the next frame on (the start of the measured part).
  void Restart() {
    started_ = false;
    longest_ = 0;
    late_ = 0;
    frames_ = 0;
  }
  /// The longest gap in milliseconds.
  [[nodiscard]] double LongestMs() const { return longest_ * 1000.0; }
  /// Gaps longer than `kLateSeconds`.
  [[nodiscard]] int Late() const { return late_; }
  /// Frames begun since the start (or the restart).
  [[nodiscard]] int Frames() const { return frames_; }
  /// "<longest gap in ms> <gaps over 20 ms> <frames>", the tools' frame figures.
  void Print(std::FILE* out) const {
    std::fprintf(out, "%.2f %d %d", LongestMs(), Late(), Frames());
  }

private:
  void OnFrame() {
    const auto now = std::chrono::steady_clock::now();
    ++frames_;
    if (started_) {
      const double gap = std::chrono::duration<double>(now - last_).count();
      longest_ = std::max(longest_, gap);
      late_ += gap > kLateSeconds ? 1 : 0;
    }
    started_ = true;
    last_ = now;
  }

  engine::Player& player_;
  int hook_;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_;
  double longest_ = 0;
  int late_ = 0;
  int frames_ = 0;
};

} // namespace bench
