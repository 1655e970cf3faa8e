/*
 * Plays the start scene on the deterministic clock and checks which splash part or update screen
 * shows after each stretch of game time. Loading the scene lets the activator wake LoadDll, which
 * `loader` then holds for the checks. Splash times are stepped in frames of 0.25 s, which binary
 * floating point holds exactly, so 2 s and 4 s fall on a definite frame.
 */
#include "Assets/Scripts/LoadDll.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Assets/Scripts/AOTScript/Framework/BaseCameraMgr.h"
#include "engine/content/scene_loader.h"
#include "engine/core/logger.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "tests/Assets/Scripts/LauncherTestSupport.h"

namespace {

// The start scene: the activator, the inactive start-up object and the splash.
std::string StartScene(const std::string& splashFields) {
  // Load1 starts active and Load2 inactive, the reverse of the first splash step, so the first
  // checks pass only if start-up switched both.
  return R"({"objects": [
    {"name": "Starter", "components": [{"type": "LoadSteam", "fields": {"loaddllEvent": "loader"}}]},
    {"name": "Launcher", "active": false,
     "components": [{"type": "LoadDll", "id": "loader", "fields": {)" +
         splashFields + R"(}}]},
    {"name": "Splash", "id": "splash", "rect": {}, "children": [
      {"name": "Bg", "id": "bg", "rect": {}},
      {"name": "Logo", "id": "logo", "rect": {}},
      {"name": "Load1", "id": "load1", "rect": {}},
      {"name": "Load2", "id": "load2", "rect": {}, "active": false}]}]})";
}

constexpr const char* kAllFields =
    R"("SplashRoot": "splash", "Load1": "load1", "Load2": "load2", "Logo": "logo", "Bg": "bg")";

class LoadDllTest : public launcher_test::LauncherFixture {
protected:
  void TearDown() override {
    // The camera reference is static and would otherwise carry over into the next test.
    BaseCameraMgr::BaseCamera = nullptr;
    LauncherFixture::TearDown();
  }

  void LoadStartScene(const std::string& fields = kAllFields) {
    engine::content::LoadSceneFromText(StartScene(fields), "start");
    // Needs the activator to have run during the load: the search does not find components on
    // inactive objects, and `front` needs a result.
    loader = engine::FindLiveComponents<LoadDll>().front();
  }
  bool Load1Shown() const { return loader->Load1->ActiveSelf(); }
  bool Load2Shown() const { return loader->Load2->ActiveSelf(); }
  static bool ScreenExists() { return !engine::FindLiveComponents<NewUIUpdate>().empty(); }

  std::shared_ptr<LoadDll> loader;
};

TEST_F(LoadDllTest, StartUpSwitchesLoggingOffMakesTheCameraAndShowsTheSplashInTurn) {
  LoadStartScene();
  EXPECT_FALSE(engine::Logger::Enabled());
  ASSERT_TRUE(engine::IsLive(BaseCameraMgr::BaseCamera));
  EXPECT_EQ(BaseCameraMgr::BaseCamera->Owner()->Name(), "BaseCamera");
  EXPECT_TRUE(Load2Shown());
  EXPECT_FALSE(Load1Shown());

  // Seven frames, ending at 1.75 s; the eighth, stepped alone below, pins the switch to the frame
  // that reaches 2 s.
  StepFor(1.75, 0.25);
  EXPECT_TRUE(Load2Shown());
  player->Step(0.25); // 2 s of game time
  EXPECT_TRUE(Load1Shown());
  EXPECT_FALSE(Load2Shown());
  StepFor(1.75, 0.25);
  EXPECT_FALSE(ScreenExists());
  player->Step(0.25); // 4 s: the update screen replaces the splash
  ASSERT_TRUE(ScreenExists());
  // The screen must be a root object, since a child of the splash would vanish with it.
  EXPECT_EQ(engine::FindLiveComponents<NewUIUpdate>().front()->Owner()->GetNode()->Parent(),
            nullptr);
  EXPECT_FALSE(loader->SplashRoot->ActiveSelf());
  EXPECT_TRUE(engine::IsLive(loader)) << "the start-up component stays for the game code";

  // The screen's own log lines are dropped: logging stays off.
  StepFor(1.0);
  EXPECT_TRUE(logs.empty()) << logs.front().text;
}

TEST_F(LoadDllTest, TheSplashFollowsTheTimeScale) {
  engine::Time::TimeScale(0);
  LoadStartScene();
  StepFor(5.0, 0.25);
  EXPECT_TRUE(Load2Shown());
  EXPECT_FALSE(ScreenExists());

  Relaunch();
  engine::Time::TimeScale(2);
  LoadStartScene();
  // Three frames at scale 2 give 1.5 s of game time; the fourth reaches 2 s, and four more reach
  // the screen's 4 s.
  StepFor(0.75, 0.25);
  EXPECT_TRUE(Load2Shown());
  player->Step(0.25); // 1 s of real time is 2 s of game time
  EXPECT_TRUE(Load1Shown());
  StepFor(1.0, 0.25);
  EXPECT_TRUE(ScreenExists());
}

TEST_F(LoadDllTest, MissingSplashReferencesAndAMissingScreenStopTheirSteps) {
  struct Case {
    const char* name;
    std::string fields;
    bool removeScreen;
    bool screen;
    bool splashShown;
  };
  // Without Load1 or Load2 the sequence ends before the screen is made. Without SplashRoot the
  // screen still comes, but the splash stays. Without the screen resource the splash is not hidden
  // either, so hiding comes after creation.
  const Case cases[] = {
      {"no Load1", R"("SplashRoot": "splash", "Load2": "load2")", false, false, true},
      {"no Load2", R"("SplashRoot": "splash", "Load1": "load1")", false, false, true},
      {"no SplashRoot", R"("Load1": "load1", "Load2": "load2")", false, true, true},
      {"no built-in screen", kAllFields, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Relaunch();
    // `SetUp` writes this file once per test and nothing puts it back, so this case has to come
    // last.
    if (c.removeScreen) {
      std::filesystem::remove(AppFolder() / "Resources" / "NewUIUpdate.json");
    }
    LoadStartScene(c.fields);
    StepFor(5.0, 0.25);
    EXPECT_EQ(ScreenExists(), c.screen);
    EXPECT_EQ(engine::FindSceneObject("Splash") != nullptr, c.splashShown);
  }
}

TEST_F(LoadDllTest, TheOffsetsAreTheContentBuildsConstants) {
  // Offset bundles carry this many filler bytes before the bundle data, so a differing value would
  // make loading start at the wrong byte.
  EXPECT_EQ(LoadDll::offsetValue, engine::hotupdate::BuildConstants::kOffsetBundleOffset);
  EXPECT_EQ(LoadDll::offsetValue1, engine::hotupdate::BuildConstants::kOffsetBundleOffset);
  EXPECT_EQ(LoadDll::offsetValue2, engine::hotupdate::BuildConstants::kOffsetBundleOffset);
}

} // namespace
