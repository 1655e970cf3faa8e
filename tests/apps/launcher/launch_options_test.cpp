/*
 * Checks how command-line words become launch options and which command lines are refused with a
 * UsageError. Parsing looks at the disk as well as at the words, so the fixture makes a temporary
 * app folder holding a settings.json for the accepted cases. Refused cases are matched by a
 * fragment of the message, which shows that each fails for the expected reason and not for
 * another.
 */
#include "apps/launcher/launch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using launcher_app::LaunchOptions;
using launcher_app::ParseLaunchOptions;
using launcher_app::UsageError;

class LaunchOptionsTest : public ::testing::Test {
protected:
  // Nothing else makes the app folder, so WriteFile has to create it along with the file.
  void SetUp() override { testing_support::WriteFile(dir_.Path() / "app" / "settings.json", "{}"); }
  [[nodiscard]] std::string App() const { return dir_.File("app"); }
  testing_support::TempDir dir_;
};

TEST_F(LaunchOptionsTest, ReadsEveryOption) {
  LaunchOptions o = ParseLaunchOptions({"--app", App(), "--data", "d", "--server",
                                        "https://cdn.example", "--public-key", "k.pub", "--yes",
                                        "--plain", "--timeout", "2.5", "--log"});
  EXPECT_EQ(o.app, App());
  EXPECT_EQ(o.data, "d");
  EXPECT_EQ(o.server, "https://cdn.example");
  EXPECT_EQ(o.publicKeyFile, "k.pub");
  EXPECT_TRUE(o.yes);
  EXPECT_TRUE(o.plain);
  EXPECT_TRUE(o.log);
  EXPECT_DOUBLE_EQ(o.timeout, 2.5);
  EXPECT_FALSE(o.help);
}

TEST_F(LaunchOptionsTest, DefaultsLeaveTheSettingsAndTheViewAlone) {
  LaunchOptions o = ParseLaunchOptions({"--data", "d", "--app", App()});
  // An option that was not given stays unset, which callers can tell from an empty value.
  EXPECT_FALSE(o.server.has_value());
  EXPECT_FALSE(o.publicKeyFile.has_value());
  EXPECT_FALSE(o.yes);
  EXPECT_FALSE(o.plain);
  // 0 means that no timeout was given; it cannot be mistaken for a given one, since `--timeout 0`
  // is refused.
  EXPECT_EQ(o.timeout, 0);
}

TEST_F(LaunchOptionsTest, HelpNeedsNothingElse) {
  // Without the help option, a line that lacks --app and --data would be refused.
  EXPECT_TRUE(ParseLaunchOptions({"--help"}).help);
  EXPECT_TRUE(ParseLaunchOptions({"-h"}).help);
}

TEST_F(LaunchOptionsTest, RefusesCommandLinesThatDoNotFit) {
  // This folder exists but has no settings.json, for the last case; "missing" is never created.
  testing_support::WriteFile(dir_.Path() / "bare" / "readme.txt", "");
  const std::string app = App();
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{}, "--app is required"},
      {{"--app", app}, "--data is required"},
      {{"--data", "d"}, "--app is required"},
      {{"--app", app, "--data"}, "needs a value"},
      {{"--app", app, "--data", "d", "--yes", "--yes"}, "given twice"},
      {{"--app", app, "--app", app, "--data", "d"}, "given twice"},
      {{"--app", app, "--data", "d", "--fast"}, "unknown option"},
      {{"--app", app, "--data", "d", "--server", "ftp://host"}, "http:// or https://"},
      {{"--app", app, "--data", "d", "--timeout", "0"}, "positive number"},
      {{"--app", app, "--data", "d", "--timeout", "-3"}, "positive number"},
      {{"--app", app, "--data", "d", "--timeout", "5s"}, "positive number"},
      {{"--app", app, "--data", "d", "--timeout", "inf"}, "positive number"},
      {{"--app", dir_.File("missing"), "--data", "d"}, "does not exist"},
      {{"--app", dir_.File("bare"), "--data", "d"}, "has no settings.json"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) {
      shown += a + " ";
    }
    // An accepted line is reported without ending the loop, so the remaining cases still run.
    try {
      static_cast<void>(ParseLaunchOptions(c.args));
      ADD_FAILURE() << "accepted: " << shown;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos)
          << shown << "-> " << e.what();
    }
  }
}

} // namespace
