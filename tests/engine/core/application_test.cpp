/*
 * Checks the process-wide application settings: folder paths, platform, flags and the quit
 * request, plus the heap figure. The settings are static, so the fixture resets them before and
 * after each test to keep one test's values out of the next. Tests that change a folder, the
 * platform or a plain flag write through the one-argument overload of a name and read back through
 * the overload without arguments.
 */
#include "engine/core/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ApplicationTest : public ::testing::Test {
protected:
  void SetUp() override { engine::Application::Reset(); }
  void TearDown() override { engine::Application::Reset(); }
};

TEST_F(ApplicationTest, StartsWithDefaultsAndResetRestoresThem) {
  using engine::Application;
  // Runs twice: on the freshly reset state, and again after the test has changed the same
  // settings. A setting that Reset forgot would pass the first time and fail the second.
  auto expectDefaults = [] {
    EXPECT_EQ(Application::PersistentDataPath(), "");
    EXPECT_EQ(Application::StreamingAssetsPath(), "");
    EXPECT_EQ(Application::DataPath(), "");
    std::string system = std::filesystem::temp_directory_path().string();
    // The system folder may come back with a trailing slash, which the getter does not return, so
    // it is stripped here before comparing. The size check keeps the root "/" from becoming empty.
    while (system.size() > 1 && system.back() == '/') {
      system.pop_back();
    }
    EXPECT_EQ(Application::TemporaryCachePath(), system);
    EXPECT_EQ(Application::Platform(), engine::RuntimePlatform::Other);
    EXPECT_FALSE(Application::IsDevelopmentBuild());
    EXPECT_FALSE(Application::IsPlaying());
    EXPECT_FALSE(Application::QuitRequested());
    EXPECT_FALSE(Application::DeveloperConsoleVisible());
  };
  expectDefaults();

  Application::PersistentDataPath("/data/persist");
  Application::StreamingAssetsPath("/app/streaming");
  Application::DataPath("/app");
  Application::TemporaryCachePath("/scratch");
  Application::Platform(engine::RuntimePlatform::Android);
  Application::IsDevelopmentBuild(true);
  Application::IsPlaying(true);
  Application::DeveloperConsoleVisible(true);
  Application::Quit();
  EXPECT_EQ(Application::PersistentDataPath(), "/data/persist");
  EXPECT_EQ(Application::StreamingAssetsPath(), "/app/streaming");
  EXPECT_EQ(Application::DataPath(), "/app");
  EXPECT_EQ(Application::TemporaryCachePath(), "/scratch");
  EXPECT_EQ(Application::Platform(), engine::RuntimePlatform::Android);
  EXPECT_TRUE(Application::IsDevelopmentBuild());
  EXPECT_TRUE(Application::IsPlaying());
  EXPECT_TRUE(Application::DeveloperConsoleVisible());
  EXPECT_TRUE(Application::QuitRequested());

  Application::Reset();
  expectDefaults();
}

// Callers append "/name" to the folders, so a trailing separator must not double it.
TEST_F(ApplicationTest, FoldersDropTrailingSeparators) {
  struct Case {
    std::string given;
    std::string kept;
  };
  // Repeated separators all go, so "/a/b//" becomes "/a/b", but "/" stays because dropping it
  // would turn the root into an empty path.
  const std::vector<Case> cases = {
      {"/a/b/", "/a/b"}, {"/a/b//", "/a/b"}, {"/", "/"}, {"rel/", "rel"}, {"", ""}};
  for (const auto& c : cases) {
    engine::Application::PersistentDataPath(c.given);
    engine::Application::StreamingAssetsPath(c.given);
    engine::Application::DataPath(c.given);
    EXPECT_EQ(engine::Application::PersistentDataPath(), c.kept) << c.given;
    EXPECT_EQ(engine::Application::StreamingAssetsPath(), c.kept) << c.given;
    EXPECT_EQ(engine::Application::DataPath(), c.kept) << c.given;
  }
  engine::Application::TemporaryCachePath("/scratch/");
  EXPECT_EQ(engine::Application::TemporaryCachePath(), "/scratch");
  // Unlike the three folders above, an empty temporary path does not read back as empty; the
  // getter still gives a usable folder.
  engine::Application::TemporaryCachePath("");
  EXPECT_FALSE(engine::Application::TemporaryCachePath().empty());
}

TEST_F(ApplicationTest, QuitIsARequestUntilCleared) {
  using engine::Application;
  Application::Quit();
  // The request is a flag, not a count: one ClearQuitRequest cancels both calls.
  Application::Quit();
  EXPECT_TRUE(Application::QuitRequested());
  Application::ClearQuitRequest();
  EXPECT_FALSE(Application::QuitRequested());
}

TEST_F(ApplicationTest, PlatformNames) {
  using engine::RuntimePlatform;
  EXPECT_STREQ(engine::PlatformName(RuntimePlatform::Android), "Android");
  EXPECT_STREQ(engine::PlatformName(RuntimePlatform::IPhone), "IPhone");
  EXPECT_STREQ(engine::PlatformName(RuntimePlatform::WebGL), "WebGL");
  EXPECT_STREQ(engine::PlatformName(RuntimePlatform::Other), "Other");
}

char* volatile gSink = nullptr; // keeps the allocation below from being optimised away

TEST_F(ApplicationTest, TotalAllocatedMemoryFollowsTheHeap) {
  constexpr std::int64_t kSize = 32 << 20;
  const std::int64_t before = engine::Application::TotalAllocatedMemory();
  EXPECT_GT(before, 0);
  auto* block = new char[kSize];
  gSink = block;
  block[0] = 1;
  const std::int64_t during = engine::Application::TotalAllocatedMemory();
  delete[] gSink;
  gSink = nullptr;
  const std::int64_t after = engine::Application::TotalAllocatedMemory();
  // The figure must rise by the full 32 MiB although only the first byte was written, so counting
  // touched pages alone would fall short.
  EXPECT_GE(during - before, kSize);
  // Only half the block, 16 MiB, has to disappear again, which leaves room for other heap use
  // between the two readings.
  EXPECT_LE(after, during - kSize / 2);
}

} // namespace
