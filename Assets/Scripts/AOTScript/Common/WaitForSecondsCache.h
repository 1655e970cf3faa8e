#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "engine/core/routine.h"

/// Shared wait objects, so that waits of one length reuse one object. Only static members; an
/// instance holds nothing. Main thread only.
class WaitForSecondsCache {
public:
  /// Holds nothing.
  WaitForSecondsCache() = default;

  /// The shared wait of exactly `t` seconds of game time, made on first request and kept for the
  /// life of the process. Yield it from a routine; do not change it.
  [[nodiscard]] static const std::shared_ptr<engine::WaitForSeconds>& GetWaitForSeconds(float t);
  /// The one shared wait to the end of the current frame.
  [[nodiscard]] static const std::shared_ptr<engine::WaitForEndOfFrame>& GetWaitForEndOfFrame();

private:
  // The exact float is the key; 0 and -0 are one key, and so are all NaNs, so that no length
  // ever adds more than one entry.
  struct SecondsHash {
    std::size_t operator()(float t) const noexcept;
  };
  struct SecondsEqual {
    bool operator()(float a, float b) const noexcept;
  };

  static std::unordered_map<float, std::shared_ptr<engine::WaitForSeconds>, SecondsHash,
                            SecondsEqual>
      s_dic;
  static const std::shared_ptr<engine::WaitForEndOfFrame> waitForEndOfFrame;
};
