/*
 * Translates between layer names and indices by asking the current settings on every call, so
 * nothing is cached here.
 */
#include "engine/render/layer_table.h"

#include "engine/core/settings.h"

namespace engine::render {

int LayerTable::NameToLayer(std::string_view name) {
  int index = Settings::Current().LayerIndex(name);
  // An index of 32 or more counts as not found.
  return index < kLayerCount ? index : -1;
}

std::string LayerTable::LayerToName(int layer) {
  const auto& names = Settings::Current().Layers();
  if (layer < 0 || layer >= kLayerCount || layer >= static_cast<int>(names.size())) {
    return {};
  }
  return names[static_cast<std::size_t>(layer)];
}

} // namespace engine::render
