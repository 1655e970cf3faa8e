// The launcher executable: its command line, and a whole launch against a resource-server
// process serving the sample package.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/apps/launcher/child_process.h"
#include "tests/apps/launcher/sample_package.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using launcher_tests::BackgroundProcess;
using launcher_tests::RunProcess;

// The exit status for a refused command line, distinct from the 1 of a launch that ran out of
// time.
constexpr int kUsageStatus = 2;

TEST(LauncherMainTest, PlainLaunchWithYesRunsTheSampleGameAndExitsZero) {
  launcher_tests::SamplePackage package;
  ASSERT_TRUE(package.Error().empty()) << package.Error();
  // Port 0 lets the system pick a free port, so the address must be read from the server's first
  // line.
  BackgroundProcess server(RESOURCE_SERVER_PATH,
                           {"--root", package.Root().string(), "--port", "0"});
  ASSERT_TRUE(server.Started());
  // An empty line, from a server that ended or stayed silent for 30 s, fails the prefix check
  // below.
  const std::string line = server.ReadLine(30s);
  const std::string prefix = "listening on ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string url = line.substr(prefix.size());

  testing_support::TempDir data;
  // The launcher's own limit of 120 s is shorter than the 180 s after which it is killed, so a
  // launch that hangs can still end by itself and leave a message.
  auto run =
      RunProcess(LAUNCHER_PATH,
                 {"--app", SAMPLE_APP_DIR, "--data", data.File("data"), "--server", url,
                  "--public-key", package.PublicKeyFile(), "--yes", "--plain", "--timeout", "120"},
                 180s);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, testing::HasSubstr("[dialog] Need to download updated resource size:"));
  // The line feeds on both sides ask for a line of its own; the same words at the end of a log
  // line would not match.
  EXPECT_THAT(run.out, testing::HasSubstr("\nSample game running\n"));
  EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("\x1b[")))
      << "plain output has no control sequences";
}

TEST(LauncherMainTest, TimeoutEndsALaunchThatDoesNotQuit) {
  testing_support::TempDir data;
  // A server that has stopped: the road stops at its first request and the app never quits.
  testing_support::TestServer gone;
  gone.Stop();
  // --yes is left out because this launch never gets as far as a dialog.
  auto run = RunProcess(LAUNCHER_PATH,
                        {"--app", SAMPLE_APP_DIR, "--data", data.File("data"), "--server",
                         gone.Url(""), "--plain", "--timeout", "1.5"},
                        60s);
  // The launcher has to end by itself after 1.5 s, long before the 60 s limit. A child ended by
  // signal 9 would give status 137 instead of 1.
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("did not quit within 1.5 s"));
}

TEST(LauncherMainTest, BadCommandLinesGiveTheUsage) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Path() / "empty-app" / "readme.txt", "no settings here");
  // Covers absent options, an app folder that is missing or has no settings, an unknown option and
  // a timeout that is not a number; all must end the same way.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--app", SAMPLE_APP_DIR},
      {"--data", dir.File("data")},
      {"--app", dir.File("missing"), "--data", dir.File("data")},
      {"--app", dir.File("empty-app"), "--data", dir.File("data")},
      {"--app", SAMPLE_APP_DIR, "--data", dir.File("data"), "--frobnicate"},
      {"--app", SAMPLE_APP_DIR, "--data", dir.File("data"), "--timeout", "soon"},
  };
  for (const auto& args : cases) {
    auto run = RunProcess(LAUNCHER_PATH, args, 30s);
    std::string shown;
    for (const auto& a : args) {
      shown += a + " ";
    }
    EXPECT_EQ(run.status, kUsageStatus) << shown;
    EXPECT_THAT(run.err, testing::HasSubstr("usage: launcher --app DIR --data DIR")) << shown;
  }
}

} // namespace
