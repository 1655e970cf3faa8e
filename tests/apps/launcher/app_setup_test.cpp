/*
 * Tests how the launcher loads an app's settings file, applies optional overrides for the server
 * and the key, and prepares the engine's global paths and settings. The fixture writes a small app
 * folder into a temporary directory. LoadAppSettings returns its result for direct checks, while
 * PrepareApp publishes its result through Application and Settings, so TearDown resets both.
 */
#include "apps/launcher/app_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/settings.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_app::LoadAppSettings;

// Compared as plain text only, so these tests do not depend on what the key would verify.
constexpr const char* kKey = "00c09724876976fbd163ce1737bb4a7aacbcc8d6ce187921a85805fe909facb5";

class AppSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::WriteFile(dir_.Path() / "app" / "settings.json",
                               R"({"serverBaseUrl": "http://127.0.0.1:8000", "platform": "PC",
                                   "packagePublicKey": "", "aotModules": ["A.dll"]})");
  }
  void TearDown() override {
    engine::Application::Reset();
    engine::Settings::SetCurrent(engine::Settings{});
  }
  [[nodiscard]] std::string App() const { return dir_.File("app"); }
  testing_support::TempDir dir_;
};

TEST_F(AppSetupTest, WithoutOverridesTheSettingsAreTheFile) {
  engine::Settings s = LoadAppSettings(App(), std::nullopt, std::nullopt);
  EXPECT_EQ(s.ServerBaseUrl(), "http://127.0.0.1:8000");
  EXPECT_EQ(s.PackagePublicKey(), "");
  EXPECT_EQ(s.AotModules(), std::vector<std::string>{"A.dll"});
}

TEST_F(AppSetupTest, OverridesReplaceTheServerAndTheKeyOnly) {
  // The padding of blanks and a newline must be trimmed from the key file, since the expected
  // value is the bare key.
  testing_support::WriteFile(dir_.Path() / "key.pub", std::string("  ") + kKey + "\n");
  engine::Settings s =
      LoadAppSettings(App(), std::string("http://127.0.0.1:4321"), dir_.File("key.pub"));
  EXPECT_EQ(s.ServerBaseUrl(), "http://127.0.0.1:4321");
  EXPECT_EQ(s.PackagePublicKey(), kKey);
  // The file names the platform "PC", which reads as Other; the override leaves that and the
  // module list as they were.
  EXPECT_EQ(s.Platform(), engine::RuntimePlatform::Other);
  EXPECT_EQ(s.AotModules(), std::vector<std::string>{"A.dll"});
}

TEST_F(AppSetupTest, BadOverridesAreRefused) {
  // A key file holding only whitespace is a format error rather than an empty key, and so differs
  // from a key file that does not exist.
  testing_support::WriteFile(dir_.Path() / "blank.pub", " \n");
  EXPECT_THROW(static_cast<void>(LoadAppSettings(App(), std::nullopt, dir_.File("blank.pub"))),
               engine::FormatError);
  EXPECT_THROW(static_cast<void>(LoadAppSettings(App(), std::nullopt, dir_.File("none.pub"))),
               engine::FileNotFoundError);
  EXPECT_THROW(static_cast<void>(LoadAppSettings(App(), std::string("not a url"), std::nullopt)),
               engine::FormatError);
}

TEST_F(AppSetupTest, PrepareMakesTheDataFolderAndTheSettingsCurrent) {
  launcher_app::LaunchOptions o;
  o.app = App();
  // Neither "data" nor "nested" exists yet, so the whole chain of folders has to be created.
  o.data = dir_.File("data/nested");
  o.server = "http://127.0.0.1:5555";
  launcher_app::PrepareApp(o);

  EXPECT_TRUE(fs::is_directory(o.data));
  // The paths are compared in absolute form, as the application stores them that way even if the
  // options are relative.
  EXPECT_EQ(fs::path(engine::Application::PersistentDataPath()), fs::absolute(o.data));
  EXPECT_EQ(fs::path(engine::Application::DataPath()), fs::absolute(App()));
  EXPECT_EQ(engine::Application::StreamingAssetsPath(), "") << "the app has no such folder";
  EXPECT_EQ(engine::Settings::Current().ServerBaseUrl(), "http://127.0.0.1:5555");
  EXPECT_EQ(launcher_app::StartScenePath(App()), (fs::path(App()) / "Scenes/Start.json").string());
}

TEST_F(AppSetupTest, TheStreamingAssetsFolderIsUsedWhenTheAppHasOne) {
  // The folder has to exist before PrepareApp runs, because its presence decides between its
  // absolute path and an empty one.
  fs::create_directories(dir_.Path() / "app" / "StreamingAssets");
  launcher_app::LaunchOptions o;
  o.app = App();
  o.data = dir_.File("data");
  launcher_app::PrepareApp(o);
  EXPECT_EQ(fs::path(engine::Application::StreamingAssetsPath()),
            fs::absolute(dir_.Path() / "app" / "StreamingAssets"));
}

} // namespace
