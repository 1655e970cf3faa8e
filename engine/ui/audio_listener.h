#pragma once

#include "engine/core/behaviour.h"

namespace engine::ui {

/// The scene's ear: what plays is heard through the enabled listener. The update screen disables
/// its own when the game brings one.
class AudioListener : public Behaviour {};

} // namespace engine::ui
