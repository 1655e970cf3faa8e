#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"

namespace engine::render {

class CameraPipelineSettings;

/// What a camera clears its view to before drawing.
enum class CameraClearFlags : int { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

/// A camera's part of the screen, as fractions of it.
struct ViewportRect {
  float x = 0, y = 0, width = 1, height = 1;
  friend bool operator==(const ViewportRect&, const ViewportRect&) = default;
};

/// A camera: how the scene is seen. A fresh camera clears to the skybox with a dark blue
/// background (0.192, 0.302, 0.475, 0), projects in perspective with a 60 degree field of view,
/// clip planes 0.3 and 1000, orthographic size 5, depth 0, sees every layer, covers the whole
/// screen of display 0.
class Camera : public Behaviour {
public:
  /// What the camera clears its view to.
  [[nodiscard]] CameraClearFlags ClearFlags() const { return clearFlags_; }
  void ClearFlags(CameraClearFlags value) { clearFlags_ = value; }
  /// The colour a solid-colour clear uses.
  [[nodiscard]] Color BackgroundColor() const { return backgroundColor_; }
  void BackgroundColor(Color value) { backgroundColor_ = value; }
  /// Orthographic (true) or perspective projection.
  [[nodiscard]] bool Orthographic() const { return orthographic_; }
  void Orthographic(bool value) { orthographic_ = value; }
  /// Half the view's height in world units, for orthographic projection.
  [[nodiscard]] float OrthographicSize() const { return orthographicSize_; }
  void OrthographicSize(float value) { orthographicSize_ = value; }
  /// Vertical field of view in degrees, for perspective projection.
  [[nodiscard]] float FieldOfView() const { return fieldOfView_; }
  void FieldOfView(float value) { fieldOfView_ = value; }
  /// Distances of the near and far clip planes from the camera, in world units.
  [[nodiscard]] float NearClipPlane() const { return nearClipPlane_; }
  void NearClipPlane(float value) { nearClipPlane_ = value; }
  [[nodiscard]] float FarClipPlane() const { return farClipPlane_; }
  void FarClipPlane(float value) { farClipPlane_ = value; }
  /// Drawing order among cameras; higher draws later.
  [[nodiscard]] float Depth() const { return depth_; }
  void Depth(float value) { depth_ = value; }
  /// Bit i set: the camera sees layer i. -1 (all bits) by default.
  [[nodiscard]] std::int32_t CullingMask() const { return cullingMask_; }
  void CullingMask(std::int32_t value) { cullingMask_ = value; }
  /// The part of the screen the camera draws to.
  [[nodiscard]] ViewportRect Rect() const { return rect_; }
  void Rect(ViewportRect value) { rect_ = value; }
  /// The display drawn to.
  [[nodiscard]] int TargetDisplay() const { return targetDisplay_; }
  void TargetDisplay(int value) { targetDisplay_ = value; }

  /// The render pipeline's settings of this camera: the settings component on the same object,
  /// added the first time it is asked for. NullReferenceError when the camera is not attached.
  [[nodiscard]] std::shared_ptr<CameraPipelineSettings> GetPipelineSettings();

private:
  CameraClearFlags clearFlags_ = CameraClearFlags::Skybox;
  Color backgroundColor_{0.192157f, 0.301961f, 0.474510f, 0.0f};
  bool orthographic_ = false;
  float orthographicSize_ = 5.0f;
  float fieldOfView_ = 60.0f;
  float nearClipPlane_ = 0.3f;
  float farClipPlane_ = 1000.0f;
  float depth_ = 0.0f;
  std::int32_t cullingMask_ = -1;
  ViewportRect rect_{};
  int targetDisplay_ = 0;
};

} // namespace engine::render
