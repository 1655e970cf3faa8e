/*
 * Looks a float up without inserting it, so reading an absent name leaves the block unchanged.
 */
#include "engine/render/material_property_block.h"

namespace engine::render {

float MaterialPropertyBlock::GetFloat(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}

} // namespace engine::render
