#pragma once

#include <memory>

#include "engine/core/behaviour.h"
#include "engine/render/sprite_renderer.h"

/// Mirrors its object's sprite horizontally while keeping the picture in place.
class FlipSprite : public engine::Behaviour {
public:
  /// Mirrors the node's x scale and shifts the node by the sprite's width (at the scale before
  /// the flip), so that a second call undoes the first exactly. NullReferenceError when the
  /// object had no sprite renderer at creation or it shows no sprite.
  void SetFlip();

protected:
  /// Takes the object's sprite renderer, once.
  void Awake() override;

private:
  std::shared_ptr<engine::render::SpriteRenderer> spriteRenderer;
};
