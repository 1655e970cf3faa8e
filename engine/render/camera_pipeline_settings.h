#pragma once

#include <memory>
#include <vector>

#include "engine/core/component.h"

namespace engine::render {

class Camera;

/// A camera's place in the render pipeline's camera stack.
enum class CameraRenderType : int { Base = 0, Overlay = 1 };

/// The render pipeline's per-camera settings; `Camera::GetPipelineSettings` adds it on first
/// request. A Base camera draws first and the Overlay cameras of its stack draw over it.
class CameraPipelineSettings : public Component {
public:
  /// Base by default.
  [[nodiscard]] CameraRenderType RenderType() const { return renderType_; }
  void RenderType(CameraRenderType value) { renderType_ = value; }

  /// The overlay cameras stacked on this (base) camera, in drawing order; empty by default.
  std::vector<std::shared_ptr<Camera>> cameraStack;

private:
  CameraRenderType renderType_ = CameraRenderType::Base;
};

} // namespace engine::render
