#pragma once

#include "engine/core/behaviour.h"
#include "engine/core/math.h"

namespace engine::ui {

/// A UI image; a filled image shows the part `FillAmount()` of its picture (a progress bar).
class Image : public Behaviour {
public:
  /// The filled part, from 0 to 1 (1 by default).
  [[nodiscard]] float FillAmount() const { return fillAmount_; }
  /// Sets the filled part, clamped to 0 to 1 (NaN counts as 0).
  void FillAmount(float value);

  /// The image's tint.
  [[nodiscard]] Color GetColor() const { return color_; }
  void SetColor(Color value) { color_ = value; }

private:
  float fillAmount_ = 1.0f;
  Color color_{1, 1, 1, 1};
};

} // namespace engine::ui
