/*
 * Translates between the game's layer enum and the engine's layer indices by comparing names in
 * the project's layer table, so an enum value is not itself an index.
 */
#include "Assets/Scripts/AOTScript/Common/GameLayerMask.h"

#include <array>
#include <string>

#include "engine/render/layer_table.h"

std::int32_t GameLayerMask::NameToLayer(EGameLayer gameLayer) {
  const auto name = engine::EnumName(gameLayer);
  return engine::render::LayerTable::NameToLayer(
      name ? std::string(*name) : std::to_string(static_cast<std::int32_t>(gameLayer)));
}

EGameLayer GameLayerMask::LayerToName(std::int32_t gameLayer) {
  // NewUiRole and HUD are not looked for: their layers answer None.
  static constexpr std::array kNamed = {EGameLayer::UI,  EGameLayer::UIRole, EGameLayer::Role,
                                        EGameLayer::Npc, EGameLayer::TopUI,  EGameLayer::TopUIRole};
  const std::string name = engine::render::LayerTable::LayerToName(gameLayer);
  for (const EGameLayer member : kNamed) {
    // The members in kNamed are all listed in GC_ENUM_INFO, so EnumName has a value to dereference
    // here.
    if (name == *engine::EnumName(member)) {
      return member;
    }
  }
  return EGameLayer::None;
}
