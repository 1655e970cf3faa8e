/*
 * Applies text edits and raises their events; Enter raises onEndEdit even for unchanged text,
 * where Text returns without an event.
 */
#include "engine/ui/input_field.h"

namespace engine::ui {

void InputField::Text(std::string value) {
  if (value == text_) {
    return;
  }
  text_ = std::move(value);
  onValueChanged.Invoke(text_);
}

bool InputField::Enter(std::string text) {
  if (IsDestroyed() || !IsActiveAndEnabled()) {
    return false;
  }
  Text(std::move(text));
  onEndEdit.Invoke(text_);
  return true;
}

} // namespace engine::ui
