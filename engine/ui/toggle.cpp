/*
 * Changes the on/off value, with Click going through IsOn so that a tap also raises
 * onValueChanged.
 */
#include "engine/ui/toggle.h"

namespace engine::ui {

void Toggle::IsOn(bool value) {
  if (value == isOn_) {
    return;
  }
  isOn_ = value;
  onValueChanged.Invoke(value);
}

bool Toggle::Click() {
  if (IsDestroyed() || !IsActiveAndEnabled() || !interactable_) {
    return false;
  }
  IsOn(!isOn_);
  return true;
}

} // namespace engine::ui
