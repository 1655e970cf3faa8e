/*
 * Checks the content build tool's command-line parser from both sides: accepted argument lists are
 * compared field by field with the parsed options, and rejected ones must throw a UsageError whose
 * text names the problem. Every case passes its own argument list, so the order of the cases does
 * not matter.
 */
#include "tools/content-build/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using content_build::Mode;
using content_build::ParseArguments;
using content_build::UsageError;
using Args = std::vector<std::string>;

TEST(OptionsTest, EachModeTakesItsOptions) {
  auto build = ParseArguments({"--content", "c", "--out", "o", "--key", "k", "--platform",
                               "Android", "--archive", "a.zip", "--version", "1.2-b"});
  EXPECT_EQ(build.mode, Mode::Build);
  EXPECT_EQ(build.content, "c");
  EXPECT_EQ(build.out, "o");
  EXPECT_EQ(build.key, "k");
  EXPECT_EQ(build.platform, "Android");
  EXPECT_EQ(build.archive, "a.zip");
  EXPECT_EQ(build.version, "1.2-b");

  // The same options in another order, with the optional ones left out: the platform falls back to
  // "PC", while archive and version stay unset rather than becoming empty strings.
  auto plain = ParseArguments({"--key", "k", "--out", "o", "--content", "c"});
  EXPECT_EQ(plain.platform, "PC");
  EXPECT_EQ(plain.archive, std::nullopt);
  EXPECT_EQ(plain.version, std::nullopt);

  auto key = ParseArguments({"--new-key", "signing.key"});
  EXPECT_EQ(key.mode, Mode::NewKey);
  EXPECT_EQ(key.newKey, "signing.key");

  // --entry may be repeated, on either side of --out, and the entries keep their command-line
  // order.
  auto image = ParseArguments(
      {"--module-image", "AOTScript.dll", "--entry", "A", "--out", "f", "--entry", "B"});
  EXPECT_EQ(image.mode, Mode::ModuleImage);
  EXPECT_EQ(image.moduleName, "AOTScript.dll");
  EXPECT_EQ(image.out, "f");
  EXPECT_EQ(image.entries, (std::vector<std::string>{"A", "B"}));

  EXPECT_EQ(ParseArguments({"--help"}).mode, Mode::Help);
}

TEST(OptionsTest, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    Args args;
    const char* message;
  };
  // An empty value is refused like a missing one, and platform names are case-sensitive: "pc"
  // fails although "PC" is the default.
  const Case cases[] = {
      {{}, "no arguments"},
      {{"--contents", "c"}, "unknown option '--contents'"},
      {{"--content"}, "needs a value"},
      {{"--content", ""}, "needs a value"},
      {{"--content", "c", "--content", "d"}, "given twice"},
      {{"--content", "c", "--out", "o"}, "needs --key"},
      {{"--out", "o", "--key", "k"}, "needs --content"},
      {{"--content", "c", "--out", "o", "--key", "k", "--platform", "pc"}, "unknown platform"},
      {{"--content", "c", "--out", "o", "--key", "k", "--version", "a/b"}, "version 'a/b'"},
      {{"--new-key", "k", "--content", "c"}, "does not go with"},
      {{"--module-image", "M"}, "needs --out FILE"},
      {{"--entry", "x", "--out", "f"}, "--entry goes with --module-image"},
      {{"--module-image", "M", "--out", "f", "--key", "k"}, "does not go with"},
  };
  for (const auto& c : cases) {
    try {
      (void)ParseArguments(c.args);
      // Reached only when nothing was thrown. An exception other than UsageError leaves the loop
      // and fails the whole test.
      ADD_FAILURE() << "accepted: " << testing::PrintToString(c.args);
    } catch (const UsageError& e) {
      // Matches a fragment, so the rest of the message can be reworded without touching the table.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << testing::PrintToString(c.args) << ": " << e.what();
    }
  }
}

} // namespace
