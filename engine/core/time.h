#pragma once

namespace engine {

/// The frame clock of the running player. All values are seconds.
class Time {
public:
  /// Scaled game time since the start; stands still while the time scale is 0.
  [[nodiscard]] static double GameTime();
  /// Scaled duration of the current frame.
  [[nodiscard]] static double DeltaTime();
  /// Unscaled duration of the current frame.
  [[nodiscard]] static double UnscaledDeltaTime();
  /// Real time since the start (in tests: the deterministic clock's sum of frame durations).
  [[nodiscard]] static double RealTime();
  /// Factor from real to game time; 0 stops game time. Negative values are refused.
  [[nodiscard]] static float TimeScale();
  static void TimeScale(float value);
  /// Frames begun since the start.
  [[nodiscard]] static long FrameCount();
};

} // namespace engine
