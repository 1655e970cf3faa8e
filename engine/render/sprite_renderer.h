#pragma once

#include <memory>

#include "engine/core/math.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"

namespace engine::render {

/// Draws a sprite at its node.
class SpriteRenderer : public Renderer {
public:
  /// The sprite drawn; null draws nothing.
  std::shared_ptr<Sprite> sprite;
  /// Tint, white by default.
  Color color{1, 1, 1, 1};
  /// Mirrors the picture without moving the node.
  bool flipX = false;
  bool flipY = false;
};

} // namespace engine::render
