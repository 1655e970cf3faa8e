/*
 * Flips an object's sprite by negating the node's x scale and then shifting the node sideways by
 * the sprite's width. Awake looks the renderer up once and SetFlip reuses it, while the
 * registration makes SetFlip callable by name.
 */
#include "Assets/Scripts/AOTScript/Common/FlipSprite.h"

#include "engine/content/type_registry.h"
#include "engine/core/errors.h"
#include "engine/core/node.h"
#include "engine/core/scene_object.h"

void FlipSprite::Awake() {
  spriteRenderer = Owner()->GetComponent<engine::render::SpriteRenderer>();
}

void FlipSprite::SetFlip() {
  if (spriteRenderer == nullptr || spriteRenderer->sprite == nullptr) {
    throw engine::NullReferenceError("Object reference not set to an instance of an object.");
  }
  const auto node = GetNode();
  const engine::Vec3 s = node->LocalScale();
  const float e = spriteRenderer->sprite->GetBounds().extents.x;
  const float k = s.x;
  node->LocalScale({-s.x, s.y, s.z});
  const engine::Vec3 p = node->Position();
  // k is the scale before the flip: with e = 0.5 and k = 2 the node moves by +2, and the next
  // call, with k = -2, moves it back.
  node->Position({p.x + 2 * e * k, p.y, p.z});
}

namespace {

// Content places the component; the renderer it uses is taken from its object, not set there.
[[maybe_unused]] const bool kRegistered = [] {
  engine::content::TypeRegistry::Register<FlipSprite>("FlipSprite")
      .Method("SetFlip", &FlipSprite::SetFlip);
  return true;
}();

} // namespace
