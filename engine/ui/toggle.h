#pragma once

#include "engine/core/behaviour.h"
#include "engine/core/ui_event.h"

namespace engine::ui {

/// A UI toggle (check box): an on/off value and an event raised with the new value when it
/// changes.
class Toggle : public Behaviour {
public:
  /// Raised with the new value after the value changed.
  UIEvent<bool> onValueChanged;

  /// The value (false by default).
  [[nodiscard]] bool IsOn() const { return isOn_; }
  /// Sets the value; raises `onValueChanged` only when it changes.
  void IsOn(bool value);
  /// Sets the value without raising the event.
  void SetIsOnWithoutNotify(bool value) { isOn_ = value; }

  /// Whether the toggle reacts to clicks (true by default).
  [[nodiscard]] bool Interactable() const { return interactable_; }
  void Interactable(bool value) { interactable_ = value; }

  /// Stands for the player's tap: flips the value when the toggle is active and enabled and
  /// interactable. Answers whether the click was delivered.
  bool Click();

private:
  bool isOn_ = false;
  bool interactable_ = true;
};

} // namespace engine::ui
