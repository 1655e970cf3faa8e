#pragma once

#include "engine/core/behaviour.h"
#include "engine/core/ui_event.h"

namespace engine::ui {

/// A UI button. Listeners of `onClick` that come with the content are persistent; code adds
/// run-time ones (`onClick.AddListener`), which `onClick.RemoveAllListeners()` removes.
class Button : public Behaviour {
public:
  /// Raised by a click.
  UIEvent<> onClick;

  /// Whether the button reacts to clicks (true by default).
  [[nodiscard]] bool Interactable() const { return interactable_; }
  void Interactable(bool value) { interactable_ = value; }

  /// Stands for the player's tap: raises `onClick` when the button is active and enabled and
  /// interactable; otherwise nothing happens. Answers whether the click was delivered.
  bool Click();

private:
  bool interactable_ = true;
};

} // namespace engine::ui
