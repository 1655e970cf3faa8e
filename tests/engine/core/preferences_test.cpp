/*
 * Exercises a typed key-value store that keeps its data in one file under the application's
 * persistent data folder. The fixture gives each test a temporary folder and a logger that records
 * messages. Tests usually write, call Restart to drop what is in memory, and then read, so that
 * the answer has to come from disk. Preferences, Application and Logger hold process-wide state,
 * so the fixture resets them before and after each test. Two tests also fork, to check what a
 * crash or a second process does to the file.
 */
#include "engine/core/preferences.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::Preferences;
namespace fs = std::filesystem;

// Keeps the text of every warning and error that reaches the logger.
class CapturingHandler : public engine::ILogHandler {
public:
  // Placeholders in the format stay unfilled; arguments are added after it, each behind a space. A
  // format "bad {0}" with the string "x" is kept as "bad {0} x", which is enough for the tests to
  // search for a path.
  void LogFormat(engine::LogType type, const engine::Object*, const std::string& format,
                 const std::vector<std::any>& args) override {
    std::string text = format;
    for (const auto& a : args) {
      // The pointer form of any_cast gives null for another type instead of throwing, so arguments
      // that are not std::string are left out of the text.
      if (const auto* s = std::any_cast<std::string>(&a)) {
        text += " " + *s;
      }
    }
    (type == engine::LogType::Warning ? warnings : errors).push_back(text);
  }
  // Exceptions land among the errors, so a test that expects no errors also fails on a logged
  // exception.
  void LogException(const std::exception& e, const engine::Object*) override {
    errors.push_back(e.what());
  }
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

class PreferencesTest : public ::testing::Test {
protected:
  // The reload comes last, so the first access after it already uses this test's folder.
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::SetHandler(log_);
    engine::Application::Reset();
    engine::Application::PersistentDataPath(dir_.Path().string());
    Preferences::ReloadForTests();
  }
  // Runs before dir_ is destroyed, so the application no longer points at the folder when that
  // goes.
  void TearDown() override {
    engine::Application::Reset();
    Preferences::ReloadForTests();
    engine::Logger::Reset();
  }
  // What a new process would read.
  static void Restart() { Preferences::ReloadForTests(); }
  // Equals Preferences::FilePath() only while the persistent folder is dir_; tests that move the
  // folder must not rely on it.
  [[nodiscard]] std::string File() const { return dir_.File(Preferences::kFileName); }

  testing_support::TempDir dir_;
  // Shared with the logger, so a test can read the records while the logger is still using the
  // handler.
  std::shared_ptr<CapturingHandler> log_ = std::make_shared<CapturingHandler>();
};

// A missing file is an ordinary first start: it gives defaults without a warning, unlike a damaged
// file.
TEST_F(PreferencesTest, AbsentKeysAnswerTheirDefaults) {
  EXPECT_FALSE(Preferences::HasKey("Language"));
  EXPECT_EQ(Preferences::GetInt("ZIP"), 0);
  EXPECT_EQ(Preferences::GetInt("ZIP", -7), -7);
  EXPECT_EQ(Preferences::GetFloat("Volume"), 0.0f);
  EXPECT_EQ(Preferences::GetFloat("Volume", 0.5f), 0.5f);
  EXPECT_EQ(Preferences::GetString("Language"), "");
  EXPECT_EQ(Preferences::GetString("Language", "tcn"), "tcn");
  EXPECT_FALSE(fs::exists(File())) << "reading must not create the file";
  EXPECT_TRUE(log_->warnings.empty());
}

// Values are compared for equality, not nearness: 0.1f has no exact binary form, so the file must
// hold enough digits to give back the same float.
TEST_F(PreferencesTest, ValuesSurviveARestartExactly) {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  Preferences::SetInt("max", std::numeric_limits<std::int32_t>::max());
  Preferences::SetInt("min", std::numeric_limits<std::int32_t>::min());
  Preferences::SetFloat("tenth", 0.1f);
  Preferences::SetFloat("whole", 3.0f); // stays a float, not an integer
  Preferences::SetFloat("tiny", std::numeric_limits<float>::denorm_min());
  // JSON has no literal for NaN or infinity, so these two need a form of their own in the file.
  Preferences::SetFloat("nan", kNan);
  Preferences::SetFloat("-inf", -kInf);
  // The quotes and the line break must be escaped in JSON, and the Chinese text must come back
  // byte for byte.
  Preferences::SetString("Language", "繁體中文 \"quoted\"\n");
  Preferences::SetString("empty", "");
  Preferences::SetInt("ZIP", 0);
  Preferences::SetInt("ZIP", 1); // the last write wins

  Restart();
  EXPECT_EQ(Preferences::GetInt("max"), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Preferences::GetInt("min"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(Preferences::GetFloat("tenth"), 0.1f);
  EXPECT_EQ(Preferences::GetFloat("whole", -1), 3.0f);
  // The default comes back because the key holds a float; 3.0 is not converted even though it is a
  // whole number.
  EXPECT_EQ(Preferences::GetInt("whole", -1), -1);
  EXPECT_EQ(Preferences::GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
  // NaN is unequal to itself, so an equality check would fail even on a correct value.
  EXPECT_TRUE(std::isnan(Preferences::GetFloat("nan")));
  EXPECT_EQ(Preferences::GetFloat("-inf"), -kInf);
  EXPECT_EQ(Preferences::GetString("Language"), "繁體中文 \"quoted\"\n");
  // An empty string is a stored value, not an absent one, so the default "x" must not be used.
  EXPECT_TRUE(Preferences::HasKey("empty"));
  EXPECT_EQ(Preferences::GetString("empty", "x"), "");
  EXPECT_EQ(Preferences::GetInt("ZIP"), 1);
  EXPECT_TRUE(log_->warnings.empty());
  EXPECT_TRUE(log_->errors.empty());
}

// A set replaces both value and type. The default -1 differs from the stored 5, so a silent
// conversion of "5" or 5.0 would show.
TEST_F(PreferencesTest, EachKeyHoldsOneTypeAndOtherGettersAnswerTheDefault) {
  Preferences::SetString("k", "5");
  EXPECT_EQ(Preferences::GetInt("k", -1), -1);
  EXPECT_EQ(Preferences::GetFloat("k", -1), -1);
  Preferences::SetInt("k", 5); // replaces the text
  EXPECT_EQ(Preferences::GetString("k", "d"), "d");
  EXPECT_EQ(Preferences::GetFloat("k", -1), -1);
  Preferences::SetFloat("k", 5);
  EXPECT_EQ(Preferences::GetInt("k", -1), -1);
  // After the reload, 5 must still be a float, so the type has to be stored in the file beside the
  // value.
  Restart();
  EXPECT_EQ(Preferences::GetFloat("k"), 5.0f);
  EXPECT_EQ(Preferences::GetInt("k", -1), -1);
}

// Save is not called before either Restart, so each delete has to reach the file by itself.
// Deleting a missing key must do no harm to the others.
TEST_F(PreferencesTest, DeletesAreWrittenToo) {
  Preferences::SetInt("a", 1);
  Preferences::SetInt("b", 2);
  Preferences::DeleteKey("a");
  Preferences::DeleteKey("missing");
  Restart();
  EXPECT_FALSE(Preferences::HasKey("a"));
  EXPECT_EQ(Preferences::GetInt("b"), 2);
  Preferences::DeleteAll();
  Restart();
  EXPECT_FALSE(Preferences::HasKey("b"));
}

// The old file is replaced by a rename, never rewritten in place: a reader holding the old file
// (here a second hard link) keeps its complete old content, and no temporary file stays behind.
TEST_F(PreferencesTest, EveryWriteReplacesTheFileAtomically) {
  Preferences::SetInt("Xianlu", 0);
  const std::string oldContent = testing_support::ReadFile(File());
  const std::string link = dir_.File("old-link");
  // Both names now lead to the same file data. A rename over the first name leaves that data
  // reachable through the link, while writing in place would change what both names show.
  fs::create_hard_link(File(), link);

  Preferences::SetInt("Xianlu", 1);
  EXPECT_EQ(testing_support::ReadFile(link), oldContent);
  EXPECT_NE(testing_support::ReadFile(File()), oldContent);
  // The link must go before the listing, or it would be counted as a leftover.
  fs::remove(link);

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{Preferences::kFileName});
}

// A crash right after a write must keep it: the child process writes and aborts at once.
TEST_F(PreferencesTest, AWriteSurvivesACrashRightAfterIt) {
  // "fast" forks without re-running the test, so the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The statement runs in a forked child. abort runs no destructors or exit handlers, so a save
  // put off until later would be lost.
  EXPECT_DEATH(
      {
        Preferences::SetInt("Xianlu", 1);
        std::abort();
      },
      "");
  // The child's write did not touch this process's memory, so the value has to be read from the
  // file.
  Restart();
  EXPECT_EQ(Preferences::GetInt("Xianlu", -1), 1);
}

// Two processes saving at once, as two instances of the app on one data folder may: every save
// must succeed and replace the file whole, so that a reader never sees an empty or partial file.
TEST_F(PreferencesTest, TwoProcessesSavingAtOnceNeverShowAReaderABrokenFile) {
  constexpr int kSaves = 500;
  // The pipe is a starting gate. Nobody writes to it; a blocked read returns once every copy of
  // the write end is closed, and that includes the copies the children inherit.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child works on its own copy of the fixture. It leaves through _exit, so it neither goes
    // on with the test nor runs the destructor of dir_, which would remove the folder the others
    // still use.
    if (pid == 0) {
      ::close(start[1]);
      char c = 0;
      (void)!::read(start[0], &c, 1); // returns once the parent closes its end
      for (int i = 0; i < kSaves; ++i) {
        // Each writer has its own key, but the test checks only that the file is whole, not whose
        // keys it holds.
        Preferences::SetInt("writer" + std::to_string(w), i);
      }
      ::_exit(log_->errors.empty() ? 0 : 1);
    }
    writers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]); // both writers start now

  int reads = 0;
  int broken = 0;
  std::string example;
  // -1 marks a writer that has not been collected yet; waitpid overwrites it, so no writer is
  // waited for twice.
  std::vector<int> status(writers.size(), -1);
  // WNOHANG keeps the polling from blocking, so reads go on while the writers save. The pass that
  // collects the last writer still reads once more, which covers the final file.
  for (std::size_t running = writers.size(); running > 0;) {
    for (std::size_t i = 0; i < writers.size(); ++i) {
      if (status[i] == -1 && ::waitpid(writers[i], &status[i], WNOHANG) == writers[i]) {
        --running;
      }
    }
    // Opened anew in each pass to get the file the name leads to now; a rename during the read
    // does not disturb the open stream.
    std::ifstream in(File(), std::ios::binary);
    if (!in) {
      continue; // before the first save
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++reads;
    // With exceptions turned off, bad text gives a discarded value. Empty text does so too, so an
    // emptied file counts as broken.
    if (nlohmann::json::parse(text, nullptr, false).is_discarded()) {
      ++broken;
      example = text;
    }
  }
  for (std::size_t i = 0; i < writers.size(); ++i) {
    // The exit status is how a child reports a failed save, since its log_ is a separate copy.
    // WEXITSTATUS has a meaning only after a normal exit, hence the order.
    EXPECT_TRUE(WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == 0)
        << "writer " << i << " had a save fail";
  }
  EXPECT_EQ(broken, 0) << "of " << reads << " reads, for example: '" << example << "'";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{Preferences::kFileName}) << "no temporary file stays";
}

TEST_F(PreferencesTest, ADamagedFileIsReportedOnceReadAsEmptyAndKeptUntilTheNextWrite) {
  // The texts fail at different depths: not JSON at all, a root or an entry that is no object, a
  // value that does not fit its type, an unknown type and a missing one. 4294967296 is 2^32 and
  // would become 0 if cut to 32 bits; the default -1 tells that apart.
  const std::vector<std::string> damaged = {
      "",
      "{\"a\": {\"type\": \"int\", \"value\": 1}", // cut short
      "[1, 2]",
      "{\"a\": 1}",
      "{\"a\": {\"type\": \"int\", \"value\": \"1\"}}",
      "{\"a\": {\"type\": \"int\", \"value\": 4294967296}}",
      "{\"a\": {\"type\": \"int\", \"value\": 1.5}}",
      "{\"a\": {\"type\": \"float\", \"value\": \"fast\"}}",
      "{\"a\": {\"type\": \"bool\", \"value\": true}}",
      "{\"a\": {\"value\": 1}}",
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    testing_support::WriteFile(File(), text);
    Restart();
    // Clearing after Restart drops the last round's warning but not this one's, because the file
    // is loaded at the first access below and not by Restart.
    log_->warnings.clear();
    EXPECT_FALSE(Preferences::HasKey("a"));
    EXPECT_EQ(Preferences::GetInt("a", -1), -1);
    Preferences::Save(); // nothing changed, so nothing is written
    // Three calls came after the restart, yet there is one warning: damage is reported when
    // loading, not at each access.
    ASSERT_EQ(log_->warnings.size(), 1u);
    EXPECT_NE(log_->warnings[0].find(File()), std::string::npos) << log_->warnings[0];
    EXPECT_EQ(testing_support::ReadFile(File()), text);

    // This write replaces the damaged file, so the next load adds no warning and the count stays
    // at 1.
    Preferences::SetInt("b", 2);
    Restart();
    EXPECT_EQ(Preferences::GetInt("b"), 2);
    EXPECT_EQ(log_->warnings.size(), 1u);
  }
}

TEST_F(PreferencesTest, TheStoreFollowsThePersistentFolder) {
  testing_support::TempDir other;
  Preferences::SetString("where", "first");
  // There is no reload here: the store has to notice the new folder by itself at the next access.
  engine::Application::PersistentDataPath(other.Path().string());
  EXPECT_FALSE(Preferences::HasKey("where"));
  Preferences::SetString("where", "second");
  EXPECT_EQ(Preferences::FilePath(), other.File(Preferences::kFileName));
  engine::Application::PersistentDataPath(dir_.Path().string());
  EXPECT_EQ(Preferences::GetString("where"), "first");

  // Without a folder the values live in memory only.
  engine::Application::PersistentDataPath("");
  EXPECT_EQ(Preferences::FilePath(), "");
  Preferences::SetInt("memory", 3);
  EXPECT_EQ(Preferences::GetInt("memory"), 3);
  engine::Application::PersistentDataPath(dir_.Path().string());
  // Values set without a folder are dropped when a folder is chosen, not carried over into its
  // file.
  EXPECT_FALSE(Preferences::HasKey("memory"));
}

TEST_F(PreferencesTest, AFailedWriteIsLoggedKeptInMemoryAndSavedLater) {
  // A folder below a regular file cannot be made, not even by root.
  testing_support::WriteFile(dir_.File("file"), "x");
  const std::string blocked = dir_.File("file") + "/prefs";
  engine::Application::PersistentDataPath(blocked);
  Preferences::SetInt("a", 1);
  // ASSERT stops the test here if nothing was logged, because the next line indexes the first
  // entry.
  ASSERT_EQ(log_->errors.size(), 1u);
  EXPECT_NE(log_->errors[0].find(blocked), std::string::npos) << log_->errors[0];
  EXPECT_EQ(Preferences::GetInt("a"), 1);

  // Once the folder can be made, Save writes what the failed write left in memory.
  fs::remove(dir_.File("file"));
  // The failed change still counts as unsaved, so Save writes it and also makes the folder, which
  // did not exist until now.
  Preferences::Save();
  Restart();
  EXPECT_EQ(Preferences::GetInt("a"), 1);
}

// The byte 0xff occurs nowhere in UTF-8, and 0xc3 opens a two-byte character whose second byte is
// absent. Keys are checked like values, and the check comes before the store, so a refused set
// leaves no key behind.
TEST_F(PreferencesTest, TextThatIsNotUtf8IsRefused) {
  EXPECT_THROW(Preferences::SetString("k", "\xff"), engine::ArgumentError);
  EXPECT_THROW(Preferences::SetInt("\xc3", 1), engine::ArgumentError);
  EXPECT_FALSE(Preferences::HasKey("k"));
}

} // namespace
