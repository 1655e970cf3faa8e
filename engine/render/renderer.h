#pragma once

#include "engine/core/component.h"
#include "engine/render/material_property_block.h"

namespace engine::render {

/// Base of everything that draws (sprites, meshes, particles). Each renderer has its own block of
/// material values, empty at first.
class Renderer : public Component {
public:
  /// Whether it draws (true by default).
  [[nodiscard]] bool Enabled() const { return enabled_; }
  void Enabled(bool value) { enabled_ = value; }

  /// Replaces what `block` holds with this renderer's values.
  void GetPropertyBlock(MaterialPropertyBlock& block) const { block = block_; }
  /// Replaces this renderer's values with a copy of `block`.
  void SetPropertyBlock(const MaterialPropertyBlock& block) { block_ = block; }
  /// Whether the renderer holds any value.
  [[nodiscard]] bool HasPropertyBlock() const { return !block_.IsEmpty(); }

protected:
  Renderer() = default;

private:
  bool enabled_ = true;
  MaterialPropertyBlock block_;
};

} // namespace engine::render
