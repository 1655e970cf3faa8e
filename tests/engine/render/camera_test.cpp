/*
 * Checks the camera component by itself, together with its pipeline settings, and as built from
 * content. The settings are a separate component on the same scene object, which the camera adds
 * when they are first asked for and finds again afterwards. Content can also supply them directly,
 * with a stack that refers to other cameras.
 */
#include "engine/render/camera.h"

#include <gtest/gtest.h>

#include "engine/content/object_template.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera_pipeline_settings.h"

namespace {

using engine::render::Camera;
using engine::render::CameraClearFlags;
using engine::render::CameraPipelineSettings;
using engine::render::CameraRenderType;

class CameraTest : public ::testing::Test {
protected:
  // Each test gets a fresh player, made before the test creates its scene objects.
  engine::Player player;
};

TEST_F(CameraTest, FreshCameraDefaults) {
  auto camera = engine::SceneObject::Create("Cam")->AddComponent<Camera>();
  EXPECT_EQ(camera->ClearFlags(), CameraClearFlags::Skybox);
  EXPECT_FALSE(camera->Orthographic());
  EXPECT_FLOAT_EQ(camera->OrthographicSize(), 5);
  EXPECT_FLOAT_EQ(camera->FieldOfView(), 60);
  EXPECT_FLOAT_EQ(camera->NearClipPlane(), 0.3f);
  EXPECT_FLOAT_EQ(camera->FarClipPlane(), 1000);
  EXPECT_FLOAT_EQ(camera->Depth(), 0);
  // As a two's complement number, -1 has all bits set, so no layer is masked out.
  EXPECT_EQ(camera->CullingMask(), -1);
  EXPECT_EQ(camera->Rect(), (engine::render::ViewportRect{0, 0, 1, 1}));
  EXPECT_EQ(camera->TargetDisplay(), 0);
  // Content gives these values as numbers, so they must not shift: "clearFlags": 2 in the content
  // test below has to mean SolidColor.
  EXPECT_EQ(static_cast<int>(CameraClearFlags::SolidColor), 2);
  EXPECT_EQ(static_cast<int>(CameraClearFlags::Depth), 3);
  EXPECT_EQ(static_cast<int>(CameraClearFlags::Nothing), 4);
  EXPECT_EQ(static_cast<int>(CameraRenderType::Overlay), 1);
}

TEST_F(CameraTest, PipelineSettingsAreAddedOnFirstRequestOnly) {
  auto object = engine::SceneObject::Create("Cam");
  auto camera = object->AddComponent<Camera>();
  EXPECT_EQ(object->GetComponent<CameraPipelineSettings>(), nullptr);
  auto settings = camera->GetPipelineSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->RenderType(), CameraRenderType::Base);
  EXPECT_TRUE(settings->cameraStack.empty());
  // Moves away from the default, so that a newly made component would give itself away by reading
  // Base again.
  settings->RenderType(CameraRenderType::Overlay);
  EXPECT_EQ(camera->GetPipelineSettings(), settings);
  EXPECT_EQ(object->GetComponents<CameraPipelineSettings>().size(), 1u);
  EXPECT_EQ(camera->GetPipelineSettings()->RenderType(), CameraRenderType::Overlay);

  // This camera was not added to a scene object, so there is nothing to attach settings to and the
  // request throws.
  Camera loose;
  EXPECT_THROW((void)loose.GetPipelineSettings(), engine::NullReferenceError);
}

TEST_F(CameraTest, ContentSetsCameraAndStack) {
  // The stack names its camera by the child's id "overlay", not by its name "Overlay". The child
  // stands later in the text than the reference to it, so the order of the text must not matter.
  auto root = engine::content::ObjectTemplate::Parse(
                  R"({"root": {"name": "Cams", "components": [
                      {"type": "Camera", "fields": {"clearFlags": 2, "backgroundColor": [0, 0, 0, 1],
                        "orthographic": true, "depth": -1, "rect": [0, 0, 0.5, 1]}},
                      {"type": "CameraPipelineSettings", "fields": {"renderType": 0,
                        "cameraStack": ["overlay"]}}],
                    "children": [{"name": "Overlay", "id": "overlay", "components": [
                      {"type": "Camera"},
                      {"type": "CameraPipelineSettings", "fields": {"renderType": 1}}]}]}})",
                  "memory:cams")
                  ->Instantiate();
  auto camera = root->GetComponent<Camera>();
  EXPECT_EQ(camera->ClearFlags(), CameraClearFlags::SolidColor);
  EXPECT_EQ(camera->BackgroundColor(), (engine::Color{0, 0, 0, 1}));
  EXPECT_TRUE(camera->Orthographic());
  EXPECT_FLOAT_EQ(camera->Depth(), -1);
  EXPECT_FLOAT_EQ(camera->Rect().width, 0.5f);
  auto settings = camera->GetPipelineSettings();
  ASSERT_EQ(settings->cameraStack.size(), 1u);
  // Finds the child by name, a different way from the id in the stack, so equal pointers show that
  // the reference led to the created camera.
  auto overlay = root->GetNode()->Find("Overlay")->Owner()->GetComponent<Camera>();
  EXPECT_EQ(settings->cameraStack[0], overlay);
  EXPECT_EQ(overlay->GetPipelineSettings()->RenderType(), CameraRenderType::Overlay);
}

} // namespace
