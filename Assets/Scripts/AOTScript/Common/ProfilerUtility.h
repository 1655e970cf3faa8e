#pragma once

#include <cstdint>
#include <string>

/// Profiling hooks for the game code. Only static members; an instance holds nothing.
class ProfilerUtility {
public:
  /// Holds nothing.
  ProfilerUtility() = default;

  /// Marks the start of a named sample; does nothing in this build.
  static void BeginSample(const std::string& name);
  /// Marks the end of the current sample; does nothing in this build.
  static void EndSample();
  /// Bytes that the engine's profiler counts as allocated in total now.
  [[nodiscard]] static std::int64_t GetTotalMem();
  /// Prints memory figures; does nothing in this build.
  static void PrintMenInfo();
};
