#pragma once

#include <memory>

#include "engine/render/camera.h"

/// Makes and remembers the persistent base camera of the render pipeline's camera stack. Only
/// static members; an instance holds nothing. Main thread only.
class BaseCameraMgr {
public:
  /// Holds nothing.
  BaseCameraMgr() = default;

  /// The camera made by the latest `CreateBaseCamera`; null before the first call. The game code
  /// may read and replace it.
  static std::shared_ptr<engine::render::Camera> BaseCamera;

  /// Makes a new root object "BaseCamera", kept across scene loads, whose camera clears to opaque
  /// black, projects orthographically and is the Base of its camera stack; stores the camera in
  /// `BaseCamera` and answers it. Each call makes one more such camera.
  static std::shared_ptr<engine::render::Camera> CreateBaseCamera();
};
