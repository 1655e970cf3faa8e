/*
 * Loads two small start scenes, with and without the activator's reference, and checks the state
 * right after the load. No frame is stepped, so whatever LoadDll has done by then happened inside
 * the load call. Its visible traces are the switched-off logger and the static base camera.
 */
#include "Assets/Scripts/LoadSteam.h"

#include <gtest/gtest.h>

#include "Assets/Scripts/AOTScript/Framework/BaseCameraMgr.h"
#include "engine/content/scene_loader.h"
#include "engine/core/logger.h"
#include "engine/core/scene.h"
#include "tests/Assets/Scripts/LauncherTestSupport.h"

namespace {

class LoadSteamTest : public launcher_test::LauncherFixture {
protected:
  void TearDown() override {
    // Static, so a camera left by one test would break the check for none in another.
    BaseCameraMgr::BaseCamera = nullptr;
    LauncherFixture::TearDown();
  }
};

TEST_F(LoadSteamTest, ActivatesTheStartUpObjectWhoseCreationRunsInsideThatCall) {
  engine::content::LoadSceneFromText(R"({"objects": [
    {"name": "Starter", "components": [{"type": "LoadSteam", "fields": {"loaddllEvent": "loader"}}]},
    {"name": "Launcher", "active": false, "components": [{"type": "LoadDll", "id": "loader"}]}]})",
                                     "start");
  const auto loader = engine::FindLiveComponents<LoadDll>();
  ASSERT_EQ(loader.size(), 1u);
  EXPECT_TRUE(loader.front()->Owner()->ActiveSelf());
  EXPECT_TRUE(loader.front()->Awoken());
  EXPECT_FALSE(engine::Logger::Enabled());
}

TEST_F(LoadSteamTest, WithoutItsReferenceNothingStarts) {
  engine::content::LoadSceneFromText(R"({"objects": [
    {"name": "Starter", "components": [{"type": "LoadSteam"}]},
    {"name": "Launcher", "active": false, "components": [{"type": "LoadDll"}]}]})",
                                     "start");
  EXPECT_TRUE(engine::FindLiveComponents<LoadDll>().empty()) << "its object stays inactive";
  EXPECT_TRUE(engine::Logger::Enabled());
  // The null reference ends as one log line instead of leaving the load call, and it is captured
  // because LoadDll never switched logging off.
  EXPECT_EQ(CountLogsStartingWith("NullReferenceException"), 1);
  EXPECT_FALSE(BaseCameraMgr::BaseCamera);
}

} // namespace
