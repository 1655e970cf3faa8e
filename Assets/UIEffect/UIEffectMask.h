#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/scene_object.h"
#include "engine/render/material_property_block.h"
#include "engine/render/renderer.h"

/// Hands its UI object's world rectangle to every renderer on the object and below it, as the
/// floats "_MinX", "_MinY", "_MaxX" and "_MaxY" of each renderer's own property block, so that
/// effect shaders can clip to it. Written once at start; `SetMask` refreshes it.
class UIEffectMask : public engine::Behaviour {
public:
  /// (x, y of the bottom-left corner, x, y of the top-right corner) of the object's UI rectangle
  /// in world space, corners taken in the rectangle's own frame, unsorted; (0, 0, 0, 0) when the
  /// object has no UI rectangle. NullReferenceError when `go` is null.
  [[nodiscard]] static std::array<float, 4>
  GetWorldCorners(const std::shared_ptr<engine::SceneObject>& go);

  /// Writes the four values into the property block of every renderer found at start, keeping
  /// their other values. NullReferenceError before start or when one of them was destroyed
  /// (the renderers before it are written).
  void SetMask(float minX, float minY, float maxX, float maxY);

protected:
  /// Collects the renderers of the active part of the tree and writes the object's rectangle.
  void Start() override;

private:
  std::vector<std::shared_ptr<engine::render::Renderer>> renderers;
  // Empty until start; one block reused for every renderer and call.
  std::optional<engine::render::MaterialPropertyBlock> materialPropertyBlock;
};
