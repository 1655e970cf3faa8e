// Whole launches of the sample app in this process, on the deterministic clock, against a real
// HTTP server on 127.0.0.1 serving the sample package that content-build made.

#include "apps/launcher/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Assets/Scripts/AOTScript/Framework/AOTEventMgr.h"
#include "Assets/Scripts/AOTScript/Framework/Scheduler.h"
#include "Assets/Scripts/NewUIUpdate.h"
#include "engine/android/runtime.h"
#include "engine/core/application.h"
#include "engine/core/logger.h"
#include "engine/core/scene.h"
#include "engine/core/settings.h"
#include "engine/core/time.h"
#include "engine/hotupdate/aot_metadata.h"
#include "tests/apps/launcher/sample_package.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher_app::Key;
using launcher_app::LaunchOptions;
using launcher_tests::SamplePackage;
using testing_support::TestServer;

constexpr const char* kTips = "The game is being initialized. Please wait for a moment.";
constexpr const char* kGameRunning = "Sample game running";
constexpr const char* kEntryObject = "LoadImportantFunc";
// Only the start of the logged message; whatever follows it is not compared.
constexpr const char* kInitFailed = "资源包初始化失败：";
// Two minutes of game time: the splash, the road's pauses and the game take about ten seconds.
constexpr int kMaxFrames = 60 * 120;

// Every file named `name` below `root`.
std::vector<fs::path> FindFiles(const fs::path& root, const std::string& name) {
  std::vector<fs::path> found;
  // The error code makes a root that does not exist give an empty list instead of an exception, so
  // a test may ask before anything has been cached.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().filename() == name) {
      found.push_back(it->path());
    }
  }
  return found;
}

// Puts back what a launch changes process-wide, so that the next launch starts afresh.
void ResetProcess() {
  // Runs before and after each test, and by hand between two launches in one test. Files on disk
  // are left alone, so a second launch still finds what the first one cached.
  engine::Application::Reset();
  engine::Logger::Reset();
  engine::Logger::EchoToStandardError(false);
  engine::Settings::SetCurrent(engine::Settings{});
  AOTEventMgr::ClearAllEvents();
  Scheduler::StopAllCoroutine();
  engine::android::Runtime::Reset();
  engine::hotupdate::AotMetadata::Reset();
}

// One launch: a player with a launcher on it; the plain view's lines are kept.
struct Launch {
  // Start runs at once, so whatever the launch should meet from its beginning, such as a log
  // receiver or a file in its way, must be in place before this object is built.
  explicit Launch(const LaunchOptions& options) : launcher(player, options, out) {
    launcher.Start();
  }
  bool StepUntil(const std::function<bool()>& done, int frames = kMaxFrames) {
    return player.StepUntil(done, frames);
  }
  // Steps one frame for each 1/60 s asked for, so StepFor(1) runs about 60 frames. It has no end
  // condition; the tests use it to show that nothing more happens after a launch has stopped.
  void StepFor(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      player.Step();
    }
  }
  [[nodiscard]] bool Printed(const std::string& text) const {
    return out.str().find(text) != std::string::npos;
  }
  [[nodiscard]] const launcher_app::Screen& Screen() const { return launcher.LastScreen(); }
  [[nodiscard]] std::vector<std::string> Labels() const {
    std::vector<std::string> texts;
    for (const auto& label : Screen().labels) {
      texts.push_back(label.text);
    }
    return texts;
  }

  // The launcher is built from the player and the stream, so both must be declared before it:
  // members are built in this order and destroyed in reverse.
  engine::Player player;
  std::ostringstream out;
  launcher_app::Launcher launcher;
};

class LauncherTest : public ::testing::Test {
protected:
  // Building the package takes two runs of content-build, so it is done once for the suite. Tests
  // must not change it; the one that damages a bundle works on a copy.
  static void SetUpTestSuite() { package_ = std::make_unique<SamplePackage>(); }
  static void TearDownTestSuite() { package_.reset(); }

  void SetUp() override {
    // A package that could not be built fails the test here with the reason, and the test body is
    // then skipped.
    ASSERT_TRUE(package_->Error().empty()) << package_->Error();
    ResetProcess();
  }
  void TearDown() override { ResetProcess(); }

  // Calls within one test name the same data folder, so two launches share a cache. The plain view
  // is chosen because its output is lines of text that Printed can search.
  [[nodiscard]] LaunchOptions Options(const TestServer& server, bool yes = false) const {
    LaunchOptions o;
    o.app = SAMPLE_APP_DIR;
    o.data = Data().string();
    o.server = server.Url("");
    o.publicKeyFile = package_->PublicKeyFile();
    o.yes = yes;
    o.plain = true;
    return o;
  }
  [[nodiscard]] fs::path Data() const { return dir_.Path() / "data"; }

  // Whether the package's bundle `name` is in the data folder, byte for byte as served.
  [[nodiscard]] bool Cached(const std::string& name) const {
    // Exactly one match is asked for, so a second copy fails just as a missing file does. The size
    // check comes first, which keeps found[0] from being read on an empty list.
    auto found = FindFiles(Data(), name);
    return found.size() == 1 && testing_support::ReadFile(found[0]) ==
                                    testing_support::ReadFile(package_->Root() / "PC" / name);
  }
  [[nodiscard]] std::size_t BundleRequests(const TestServer& server) const {
    // Adds up requests, not files: a bundle fetched twice counts twice, so an unchanged sum means
    // that no bundle was fetched again.
    std::size_t n = 0;
    for (const auto& name : package_->Bundles()) {
      n += server.RequestCount("/PC/" + name);
    }
    return n;
  }

  // Shared by the whole suite, while dir_ is new for each test, so every test starts without
  // cached files.
  static std::unique_ptr<SamplePackage> package_;
  testing_support::TempDir dir_;
};

std::unique_ptr<SamplePackage> LauncherTest::package_;

TEST_F(LauncherTest, FirstLaunchAsksThenDownloadsEverythingAndRunsTheGameForTwoSeconds) {
  TestServer server;
  server.ServeFolder(package_->Root());
  Launch launch(Options(server));

  ASSERT_TRUE(launch.StepUntil([&] { return launch.Screen().dialog.has_value(); }))
      << launch.out.str();
  // The whole question has to match, so it must end in a number and one of the four units, as in
  // "size:1.5MB".
  EXPECT_THAT(launch.Screen().dialog->question,
              testing::MatchesRegex("Need to download updated resource size:[0-9]+(\\.[0-9]+)?"
                                    "(B|KB|MB|GB)"));
  EXPECT_TRUE(launch.Screen().dialog->canCancel);
  EXPECT_EQ(BundleRequests(server), 0u) << "nothing is downloaded before the player says OK";
  // The bar is already full while the dialog waits, although no bundle has been requested yet.
  EXPECT_EQ(launch.Screen().progress, 1.0f);

  // Press returns true because a dialog is open to take the key.
  ASSERT_TRUE(launch.launcher.Press(Key::Enter));
  ASSERT_TRUE(launch.StepUntil([&] { return launch.Printed(kGameRunning); })) << launch.out.str();
  // Read just after the frame that printed the game's line. Both readings are game time, not wall
  // time, and the tolerance of 0.1 s allows for about six frames.
  const double entered = engine::Time::GameTime();
  ASSERT_TRUE(launch.StepUntil([] { return engine::Application::QuitRequested(); }))
      << launch.out.str();
  EXPECT_NEAR(engine::Time::GameTime() - entered, 2.0, 0.1) << "the game quits after 2 s";

  const auto bundles = package_->Bundles();
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(bundles.empty());
  for (const auto& name : bundles) {
    EXPECT_TRUE(Cached(name)) << name;
  }
  const std::string n = std::to_string(bundles.size());
  // With three bundles, for example, the line looked for is "Downloading: 100.00% (3/3)".
  EXPECT_TRUE(launch.Printed("Downloading: 100.00% (" + n + "/" + n + ")")) << launch.out.str();
  // The plain view's record of the road, in order.
  const std::string out = launch.out.str();
  // Gives the first place of the text, or npos, the largest value, when it is absent. A missing
  // text on the left of a check below therefore fails it. A text on the right is looked for again
  // on the left of the next check, except the game's line, which was already awaited above.
  auto at = [&out](const std::string& text) { return out.find(text); };
  EXPECT_LT(at(kTips), at("[dialog] Need to download updated resource size:"));
  EXPECT_LT(at("[dialog]"), at("[answer] OK"));
  EXPECT_LT(at("[answer] OK"), at("Downloading: "));
  EXPECT_LT(at("Downloading: "), at(kGameRunning));
  EXPECT_TRUE(launch.Printed("Welcome: this text came with the downloaded package."));
  EXPECT_TRUE(launch.Printed("I/SampleGame: Sample game running"));
  EXPECT_THAT(launch.Labels(), testing::Contains(kGameRunning));
  // The game logs in through the simulated native SDK and shows the user id it received.
  EXPECT_TRUE(launch.Printed("User id: 10000001")) << launch.out.str();
  EXPECT_EQ(engine::FindSceneObject("NewUIUpdate"), nullptr) << "the game took over the screen";
}

TEST_F(LauncherTest, SecondLaunchFindsNothingMissingAndEntersWithoutAsking) {
  TestServer server;
  server.ServeFolder(package_->Root());
  {
    // This launch is destroyed at the end of the block, so no launch is alive when ResetProcess
    // clears the process-wide state.
    Launch first(Options(server, true));
    ASSERT_TRUE(first.StepUntil([] { return engine::Application::QuitRequested(); }))
        << first.out.str();
    ASSERT_TRUE(first.Printed("[answer] OK")) << "--yes answers the dialog";
    ASSERT_TRUE(first.Printed(kGameRunning));
  }
  ResetProcess();
  // Taken from the same server after the first launch, as the count that the second launch must
  // not raise.
  const std::size_t downloaded = BundleRequests(server);

  // The dialog is not answered automatically here: if one opened, the launch would wait for a key
  // and never reach the quit below.
  Launch second(Options(server));
  ASSERT_TRUE(second.StepUntil([] { return engine::Application::QuitRequested(); }))
      << second.out.str();
  EXPECT_TRUE(second.Printed(kGameRunning));
  EXPECT_FALSE(second.Printed("[dialog]")) << second.out.str();
  EXPECT_FALSE(second.Printed("Downloading: "));
  EXPECT_EQ(BundleRequests(server), downloaded) << "no file is fetched again";
}

TEST_F(LauncherTest, TamperedBundleNeverEntersTheCacheAndTheGameIsNotEntered) {
  const fs::path served = dir_.Path() / "served";
  // The shared package must stay intact for the other tests, so only this copy is damaged.
  package_->CopyTo(served);
  const std::string module = package_->Bundle("assets_hotupdatebytes");
  ASSERT_FALSE(module.empty());
  {
    // Same size, one byte changed: only the hash can tell.
    std::string bytes = testing_support::ReadFile(served / "PC" / module);
    ASSERT_FALSE(bytes.empty());
    // XOR with a value other than zero changes the byte whatever it held: 0x00 becomes 0x5A, and
    // 0x5A becomes 0x00.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    testing_support::WriteFile(served / "PC" / module, bytes);
  }
  TestServer server;
  server.ServeFolder(served);
  Launch launch(Options(server, true));

  // The first try and the three further tries all fail the check.
  ASSERT_TRUE(launch.StepUntil([&] { return server.RequestCount("/PC/" + module) >= 4; }))
      << launch.out.str();
  // The wait above ends at the fourth request; these ten seconds of game time give a fifth one the
  // chance to show up in the exact count below.
  launch.StepFor(10);

  EXPECT_EQ(server.RequestCount("/PC/" + module), 4u);
  EXPECT_TRUE(FindFiles(Data(), module).empty()) << "the damaged module is not cached";
  EXPECT_FALSE(launch.Printed(kGameRunning)) << launch.out.str();
  EXPECT_EQ(engine::FindSceneObject(kEntryObject), nullptr);
  EXPECT_FALSE(engine::Application::QuitRequested());
  EXPECT_TRUE(launch.Screen().progress.has_value()) << "the progress line stays as it was";
  EXPECT_FALSE(launch.Screen().dialog.has_value());
}

TEST_F(LauncherTest, ServerDownStopsTheRoadAtTheVersionRequestWithTheScreenUnchanged) {
  TestServer server;
  // The stopped server still supplies a URL for the options, but nothing answers there.
  server.Stop();
  Launch launch(Options(server, true));

  // The progress is optional, and an empty one is not equal to 0.2f, so the wait also goes on
  // while no bar is shown.
  ASSERT_TRUE(launch.StepUntil([&] { return launch.Screen().progress == 0.2f; }))
      << launch.out.str();
  const std::vector<std::string> labels = launch.Labels();
  // Twenty seconds of game time must change neither the labels nor the bar: the failed request
  // shows no message and opens no dialog.
  launch.StepFor(20);

  EXPECT_EQ(launch.Labels(), labels);
  EXPECT_THAT(launch.Labels(), testing::ElementsAre(kTips));
  EXPECT_EQ(launch.Screen().progress, 0.2f);
  EXPECT_FALSE(launch.Screen().dialog.has_value());
  EXPECT_FALSE(launch.Printed(kGameRunning));
  EXPECT_FALSE(engine::Application::QuitRequested());
}

TEST_F(LauncherTest, UnusableCacheGivesBoundedInitialisationAttemptsThenStops) {
  // The package cache cannot be made where a file stands in its way.
  testing_support::WriteFile(Data() / "PackageCache", "not a folder");
  TestServer server;
  server.ServeFolder(package_->Root());
  LaunchOptions options = Options(server, true);
  options.log = true;
  int failures = 0;
  // The receiver is added before the launch is built, since building it starts it. It counts
  // through a reference, so `failures` is declared ahead of the launch and outlives it.
  engine::Logger::AddReceiver(
      [&failures](const std::string& message, const std::string&, engine::LogType) {
        // With position 0, rfind tests only whether the message starts with the text.
        if (message.rfind(kInitFailed, 0) == 0) {
          ++failures;
        }
      });
  Launch launch(options);

  // The full initialisation, then the bounded cache-only attempts.
  const int attempts = 1 + NewUIUpdate::kCacheOnlyInitAttempts;
  // If kCacheOnlyInitAttempts were 3, this would wait for four failures, and the 20 s that follow
  // must add no fifth.
  ASSERT_TRUE(launch.StepUntil([&] { return failures >= attempts; })) << launch.out.str();
  launch.StepFor(20);

  EXPECT_EQ(failures, attempts);
  EXPECT_TRUE(server.RequestLog().empty()) << "the road never reaches the server";
  EXPECT_THAT(launch.Labels(), testing::ElementsAre(kTips));
  EXPECT_EQ(launch.Screen().progress, 0.0f);
  EXPECT_FALSE(launch.Screen().dialog.has_value());
  EXPECT_FALSE(engine::Application::QuitRequested());
}

TEST_F(LauncherTest, CancelQuitsWithoutDownloading) {
  TestServer server;
  server.ServeFolder(package_->Root());
  Launch launch(Options(server));
  ASSERT_TRUE(launch.StepUntil([&] { return launch.Screen().dialog.has_value(); }))
      << launch.out.str();

  // The quit is requested within the key press itself: it is checked before another frame is
  // stepped.
  ASSERT_TRUE(launch.launcher.Press(Key::Escape));
  EXPECT_TRUE(engine::Application::QuitRequested());
  // Frames stepped after the cancel must not start a download either.
  launch.StepFor(1);

  EXPECT_TRUE(launch.Printed("[answer] cancel"));
  EXPECT_EQ(BundleRequests(server), 0u);
  EXPECT_FALSE(launch.Printed(kGameRunning));
  EXPECT_FALSE(launch.Screen().dialog.has_value());
}

TEST_F(LauncherTest, KeysWithoutAnOpenDialogDoNothing) {
  TestServer server;
  server.ServeFolder(package_->Root());
  Launch launch(Options(server));
  // No frame has been stepped yet, so the opening screen is up without a dialog. Press returns
  // false for a key that nothing takes.
  EXPECT_FALSE(launch.launcher.Press(Key::Enter));
  EXPECT_FALSE(launch.launcher.Press(Key::Escape));
  EXPECT_FALSE(engine::Application::QuitRequested());
  EXPECT_THAT(launch.Labels(), testing::ElementsAre("Sample Studio presents"));
}

} // namespace
