/*
 * Calls CreateBaseCamera and checks what it makes: an orthographic base camera that clears to
 * black, on a persistent object without a parent. The newest camera is remembered in the static
 * BaseCamera, while Cameras finds all of them by object name. Settings that creation should leave
 * alone are compared with those of a default-built Camera.
 */
#include "Assets/Scripts/AOTScript/Framework/BaseCameraMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/render/camera_pipeline_settings.h"

namespace {

using engine::render::Camera;

class BaseCameraMgrTest : public ::testing::Test {
protected:
  // The static pointer outlasts a test; left set, it would make the check for no camera before the
  // first call depend on test order.
  void TearDown() override { BaseCameraMgr::BaseCamera = nullptr; }

  static std::vector<std::shared_ptr<engine::SceneObject>> Cameras() {
    std::vector<std::shared_ptr<engine::SceneObject>> out;
    for (const auto& object : engine::AllSceneObjects()) {
      if (object->Name() == "BaseCamera") {
        out.push_back(object);
      }
    }
    return out;
  }
  static void ExpectBaseCameraSettings(const Camera& camera) {
    EXPECT_EQ(camera.ClearFlags(), engine::render::CameraClearFlags::SolidColor);
    EXPECT_EQ(camera.BackgroundColor(), (engine::Color{0, 0, 0, 1}));
    EXPECT_TRUE(camera.Orthographic());
    const auto settings = camera.Owner()->GetComponent<engine::render::CameraPipelineSettings>();
    // A failed assertion leaves only this helper, not the calling test, but it keeps the null
    // settings from being read below.
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->RenderType(), engine::render::CameraRenderType::Base);
    // Everything else keeps a fresh camera's value.
    const Camera fresh;
    EXPECT_EQ(camera.OrthographicSize(), fresh.OrthographicSize());
    EXPECT_EQ(camera.Depth(), fresh.Depth());
    EXPECT_EQ(camera.CullingMask(), fresh.CullingMask());
    EXPECT_EQ(camera.Rect(), fresh.Rect());
    EXPECT_EQ(camera.NearClipPlane(), fresh.NearClipPlane());
    EXPECT_TRUE(settings->cameraStack.empty());
  }

  engine::Player player;
};

TEST_F(BaseCameraMgrTest, BeforeTheFirstCallThereIsNoCamera) {
  EXPECT_FALSE(BaseCameraMgr::BaseCamera);
}

TEST_F(BaseCameraMgrTest, MakesOnePersistentBlackOrthographicBaseCamera) {
  const auto camera = BaseCameraMgr::CreateBaseCamera();
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera, BaseCameraMgr::BaseCamera);
  const auto cameras = Cameras();
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras.front(), camera->Owner());
  EXPECT_EQ(camera->Owner()->GetNode()->Parent(), nullptr);
  ExpectBaseCameraSettings(*camera);

  engine::content::LoadSceneFromText(R"({"objects": [{"name": "Next"}]})", "next");
  player.Step();
  // A shared pointer stays non-null after the engine has destroyed its object, so liveness has to
  // be asked for explicitly.
  EXPECT_TRUE(engine::IsLive(BaseCameraMgr::BaseCamera)) << "kept across scene loads";
  EXPECT_EQ(Cameras().size(), 1u);
}

TEST_F(BaseCameraMgrTest, EachCallMakesOneMoreCameraAndTheNewestIsRemembered) {
  const auto first = BaseCameraMgr::CreateBaseCamera();
  const auto second = BaseCameraMgr::CreateBaseCamera();
  EXPECT_NE(first, second);
  EXPECT_EQ(BaseCameraMgr::BaseCamera, second);
  ASSERT_EQ(Cameras().size(), 2u);
  // The second call leaves the first camera and its settings as they were; only the static pointer
  // moves on.
  ExpectBaseCameraSettings(*first);
  ExpectBaseCameraSettings(*second);
  EXPECT_TRUE(first->Owner()->IsPersistent());
  EXPECT_TRUE(second->Owner()->IsPersistent());
}

} // namespace
