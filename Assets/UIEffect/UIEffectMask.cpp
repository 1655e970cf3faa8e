#include "Assets/UIEffect/UIEffectMask.h"

#include "engine/content/type_registry.h"
#include "engine/core/errors.h"
#include "engine/core/node.h"

std::array<float, 4> UIEffectMask::GetWorldCorners(const std::shared_ptr<engine::SceneObject>& go) {
  if (go == nullptr) {
    throw engine::NullReferenceError("Object reference not set to an instance of an object.");
  }
  const auto rect = go->GetUIRect();
  if (rect == nullptr) {
    return {0, 0, 0, 0};
  }
  // Corners 0 and 2 as they come: a rotated or mirrored rectangle keeps its own frame.
  const auto corners = rect->GetWorldCorners();
  return {corners[0].x, corners[0].y, corners[2].x, corners[2].y};
}

void UIEffectMask::Start() {
  renderers = Owner()->GetComponentsInChildren<engine::render::Renderer>(false);
  materialPropertyBlock.emplace();
  const auto c = GetWorldCorners(Owner());
  SetMask(c[0], c[1], c[2], c[3]);
}

void UIEffectMask::SetMask(float minX, float minY, float maxX, float maxY) {
  if (!materialPropertyBlock) {
    throw engine::NullReferenceError("Object reference not set to an instance of an object.");
  }
  auto& block = *materialPropertyBlock;
  for (const auto& renderer : renderers) {
    if (!engine::IsLive(renderer)) {
      throw engine::NullReferenceError(
          "The renderer has been destroyed but you are still trying to access it.");
    }
    // Start from the renderer's own values so that what others set there stays.
    block.Clear();
    renderer->GetPropertyBlock(block);
    block.SetFloat("_MinX", minX);
    block.SetFloat("_MinY", minY);
    block.SetFloat("_MaxX", maxX);
    block.SetFloat("_MaxY", maxY);
    renderer->SetPropertyBlock(block);
  }
}

namespace {

// Content places the component; both fields are made at start, never read from content.
[[maybe_unused]] const bool kRegistered = [] {
  engine::content::TypeRegistry::Register<UIEffectMask>("UIEffectMask")
      .Method("SetMask", &UIEffectMask::SetMask);
  return true;
}();

} // namespace
