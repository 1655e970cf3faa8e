#pragma once

#include <cstdint>

#include "engine/core/enum_info.h"

/// The game's named layers. A member's name is the name of a layer in the project's layer
/// table; its value is not the engine's layer index, which is always found by name.
enum class EGameLayer : std::int32_t {
  None = 0,
  UI = 1,
  UIRole = 2,
  Role = 3,
  Npc = 4,
  TopUI = 5,
  TopUIRole = 6,
  NewUiRole = 7,
  HUD = 8,
};
GC_ENUM_INFO(EGameLayer, None, UI, UIRole, Role, Npc, TopUI, TopUIRole, NewUiRole, HUD);

/// Maps the game's named layers to the engine's layer indices through the layer names. Only
/// static members; an instance holds nothing.
class GameLayerMask {
public:
  /// Holds nothing.
  GameLayerMask() = default;

  /// The index of the layer named as `gameLayer`'s member (a value outside the enum by its
  /// decimal text); -1 when the project has no layer of that name.
  [[nodiscard]] static std::int32_t NameToLayer(EGameLayer gameLayer);
  /// The member named as layer `gameLayer`, among UI, UIRole, Role, Npc, TopUI and TopUIRole;
  /// `None` for any other name (NewUiRole and HUD included) and for a layer without a name.
  [[nodiscard]] static EGameLayer LayerToName(std::int32_t gameLayer);
};
