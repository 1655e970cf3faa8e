/*
 * Finds a camera's pipeline settings on its scene object and adds them when missing, so later
 * calls find the same component.
 */
#include "engine/render/camera.h"

#include "engine/core/errors.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera_pipeline_settings.h"

namespace engine::render {

std::shared_ptr<CameraPipelineSettings> Camera::GetPipelineSettings() {
  // Settings live on the owner, so a detached camera has nowhere to keep them.
  auto owner = Owner();
  if (!owner) {
    throw NullReferenceError("The camera is not attached to a scene object");
  }
  if (auto settings = owner->GetComponent<CameraPipelineSettings>()) {
    return settings;
  }
  return owner->AddComponent<CameraPipelineSettings>();
}

} // namespace engine::render
