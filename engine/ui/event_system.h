#pragma once

#include <memory>

#include "engine/core/behaviour.h"

namespace engine::ui {

/// The UI event system: routes the player's taps to the widgets. A scene has one; hiding its
/// object (or disabling it) stops input to the UI it serves.
class EventSystem : public Behaviour {
public:
  /// The event system enabled most recently that is still active and enabled; null when none is.
  [[nodiscard]] static std::shared_ptr<EventSystem> Current();

protected:
  void OnEnable() override;
  void OnDisable() override;
};

} // namespace engine::ui
