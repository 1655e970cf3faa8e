/*
 * Builds the camera object, sets it up and publishes it through the static pointer. A further call
 * repoints BaseCamera but does not destroy the earlier object.
 */
#include "Assets/Scripts/AOTScript/Framework/BaseCameraMgr.h"

#include "engine/core/math.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera_pipeline_settings.h"

std::shared_ptr<engine::render::Camera> BaseCameraMgr::BaseCamera;

std::shared_ptr<engine::render::Camera> BaseCameraMgr::CreateBaseCamera() {
  using engine::render::CameraClearFlags;
  using engine::render::CameraRenderType;
  const auto object = engine::SceneObject::Create("BaseCamera");
  BaseCamera = object->AddComponent<engine::render::Camera>();
  BaseCamera->ClearFlags(CameraClearFlags::SolidColor);
  BaseCamera->BackgroundColor(engine::Color{0, 0, 0, 1});
  BaseCamera->GetPipelineSettings()->RenderType(CameraRenderType::Base);
  BaseCamera->Orthographic(true);
  // Without this the next scene load could destroy the object while BaseCamera still points to its
  // camera.
  engine::KeepAcrossLoads(object);
  return BaseCamera;
}
