#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/behaviour.h"
#include "engine/ui/text_label.h"

/// Writes the mean of the per-frame rates into a text label twice a second of game time, as
/// "FPS: {0:F2} " in the current culture. The countdown runs on game time; each frame's rate is
/// in frames per real second whatever the time scale, and a frame without game time (a pause)
/// is left out of the mean.
class ShowFpsOnGUI : public engine::Behaviour {
public:
  /// The label written to; set by the content, required.
  std::shared_ptr<engine::ui::TextLabel> m_Text;

protected:
  /// Starts the first countdown.
  void Start() override;
  /// Counts the frame and refreshes the label when the countdown has run out.
  void Update() override;

private:
  float updateInterval = 0.5f;
  // Double, as the engine's clock is: float sums of 1/60 s miss whole half seconds.
  double accum = 0;
  std::int32_t frames = 0;
  double timeLeft = 0;
};
