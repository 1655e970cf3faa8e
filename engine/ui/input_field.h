#pragma once

#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/ui_event.h"

namespace engine::ui {

/// A UI text entry field.
class InputField : public Behaviour {
public:
  /// Raised with the new text after the text changed.
  UIEvent<std::string> onValueChanged;
  /// Raised with the text when the player finishes editing (`EndEdit`).
  UIEvent<std::string> onEndEdit;

  /// The text entered so far ("" by default).
  [[nodiscard]] const std::string& Text() const { return text_; }
  /// Sets the text; raises `onValueChanged` only when it changes.
  void Text(std::string value);
  /// Sets the text without raising the event.
  void SetTextWithoutNotify(std::string value) { text_ = std::move(value); }

  /// Stands for the player typing `text` into the field and confirming it: sets the text as
  /// `Text` does, then raises `onEndEdit`. Nothing happens unless the field is active and enabled.
  /// Answers whether the entry was delivered.
  bool Enter(std::string text);

private:
  std::string text_;
};

} // namespace engine::ui
