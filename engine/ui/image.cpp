/*
 * Keeps the fill within 0 to 1; std::clamp alone would let NaN through.
 */
#include "engine/ui/image.h"

#include <algorithm>
#include <cmath>

namespace engine::ui {

void Image::FillAmount(float value) {
  fillAmount_ = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

} // namespace engine::ui
