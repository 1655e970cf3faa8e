/*
 * Turns a simulated tap into onClick after three checks have passed.
 */
#include "engine/ui/button.h"

namespace engine::ui {

bool Button::Click() {
  if (IsDestroyed() || !IsActiveAndEnabled() || !interactable_) {
    return false;
  }
  onClick.Invoke();
  return true;
}

} // namespace engine::ui
