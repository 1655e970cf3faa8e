#pragma once

#include <memory>

#include "engine/core/routine.h"

/// Shared wait objects, so that waits of one length reuse one object. Only static members; an
/// instance holds nothing. The table is made on first use, so static initialisers of other files
/// may already ask for waits. Main thread only.
class WaitForSecondsCache {
public:
  /// Holds nothing.
  WaitForSecondsCache() = default;

  /// The shared wait of exactly `t` seconds of game time, made on first request and kept for the
  /// life of the process. Yield it from a routine; do not change it.
  [[nodiscard]] static const std::shared_ptr<engine::WaitForSeconds>& GetWaitForSeconds(float t);
  /// The one shared wait to the end of the current frame.
  [[nodiscard]] static const std::shared_ptr<engine::WaitForEndOfFrame>& GetWaitForEndOfFrame();
};
