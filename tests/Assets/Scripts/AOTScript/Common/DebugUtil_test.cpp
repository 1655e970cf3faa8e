/*
 * Checks the two ways DebugUtil takes part in logging. As the logger's handler it writes entries
 * to a file or passes them to the handler set before it; as the OnLogCallBack receiver it copies
 * them to the Android system log and, with the file flag on, to the same file. The flags, the log
 * path and the shared instance are static state, so the fixture resets what it can around each
 * test and the path is fixed once for the process. SetUp puts the recording handler in place
 * first, and Install then swaps in DebugUtil on top of it.
 */
#include "Assets/Scripts/AOTScript/Common/DebugUtil.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/android/java_error.h"
#include "engine/android/runtime.h"
#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::LogType;
using engine::android::LogPriority;
using engine::android::LogRecord;
using engine::android::Runtime;

// Stands for the handler the engine had before DebugUtil: records what reaches it.
struct RecordingHandler : engine::ILogHandler {
  struct Entry {
    LogType type;
    std::string format;
    std::vector<std::any> args;
  };
  void LogFormat(LogType type, const engine::Object*, const std::string& format,
                 const std::vector<std::any>& args) override {
    // The arguments are copied because the tests read the entry after this call has returned.
    entries.push_back({type, format, args});
  }
  void LogException(const std::exception& exception, const engine::Object*) override {
    exceptions.push_back(exception.what());
  }
  std::vector<Entry> entries;
  std::vector<std::string> exceptions;
};

// The log file's path is fixed on the class's first use. That use happens here, before any test
// runs, with the persistent data folder pointing at a folder that lives as long as the process.
const testing_support::TempDir& LogFolder() {
  // A function-local static is built on the first call, so the initializer of kLogPathFixed can
  // already use the folder before main runs.
  static const testing_support::TempDir folder;
  return folder;
}
const bool kLogPathFixed = [] {
  const std::string saved = engine::Application::PersistentDataPath();
  engine::Application::PersistentDataPath(LogFolder().Path().string());
  // Reading the flag is just a way to touch the class while the folder is in place; the value does
  // not matter.
  static_cast<void>(DebugUtil::EnableLogFile());
  // The earlier path goes back at once, so the rest of the program does not see the temporary
  // folder.
  engine::Application::PersistentDataPath(saved);
  return true;
}();

class DebugUtilTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    Runtime::Reset();
    engine::Application::DeveloperConsoleVisible(false);
    // All tests write to the same path, so the previous test's file has to go. Removing a file
    // that does not exist is no error here.
    std::filesystem::remove(LogFile());
    earlier = std::make_shared<RecordingHandler>();
    engine::Logger::SetHandler(earlier);
  }
  void TearDown() override {
    DebugUtil::EnableLogFile(false);
    // Each test makes its own `earlier`, so the shared instance must not carry over and go on
    // serving the previous one.
    DebugUtil::DestroyInstance();
    engine::Logger::Reset();
    engine::Application::IsDevelopmentBuild(false);
    engine::Application::DeveloperConsoleVisible(false);
    Runtime::Reset();
  }

  static std::filesystem::path LogFile() { return LogFolder().Path() / "qellog.txt"; }
  static std::string LogText() { return testing_support::ReadFile(LogFile()); }

  // Installs the shared DebugUtil as the logger's handler; it passes on to `earlier`.
  static void Install() { engine::Logger::SetHandler(DebugUtil::Instance()); }

  std::shared_ptr<RecordingHandler> earlier;
};

TEST_F(DebugUtilTest, WithTheLoggerOffNeitherHookReceivesAnything) {
  DebugUtil::EnableLog(false); // what the launcher does first
  EXPECT_FALSE(DebugUtil::EnableLog());
  Install();
  engine::Logger::AddReceiver(&DebugUtil::OnLogCallBack);
  // With the file flag on and both hooks in place, the logger being off is the one thing that
  // keeps the file and the system log empty.
  DebugUtil::EnableLogFile(true);
  engine::Logger::Log("hidden");
  engine::Logger::LogWarning("hidden");
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
  EXPECT_TRUE(Runtime::SystemLog().empty());
  EXPECT_TRUE(earlier->entries.empty());
}

TEST_F(DebugUtilTest, DebugConfigFollowsTheDevelopmentFlag) {
  for (const bool development : {true, false}) {
    engine::Application::IsDevelopmentBuild(development);
    // Each flag starts as the opposite of the expected value, so the checks below pass only if
    // DebugConfig really wrote it. Running true and then false covers both directions.
    engine::Logger::Enabled(!development);
    engine::Application::DeveloperConsoleVisible(!development);
    DebugUtil::EnableLogFile(!development);
    DebugUtil::DebugConfig();
    EXPECT_EQ(engine::Logger::Enabled(), development);
    EXPECT_EQ(DebugUtil::EnableLog(), development);
    EXPECT_EQ(engine::Application::DeveloperConsoleVisible(), development);
    EXPECT_EQ(DebugUtil::EnableLogFile(), development);
  }
}

TEST_F(DebugUtilTest, FormattedEntriesGoToTheFileOrToTheEarlierHandler) {
  Install();
  engine::Logger::LogFormat(LogType::Warning, nullptr, "{0} of {1}", {std::any(3), std::any("x")});
  ASSERT_EQ(earlier->entries.size(), 1u) << "file flag off: passed on unchanged";
  EXPECT_EQ(earlier->entries[0].type, LogType::Warning);
  EXPECT_EQ(earlier->entries[0].format, "{0} of {1}");
  EXPECT_EQ(earlier->entries[0].args.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(LogFile()));

  DebugUtil::EnableLogFile(true);
  // The same entry is now formatted: 3 and "x" fill the two places, and a newline is added, giving
  // "3 of x\n".
  engine::Logger::LogFormat(LogType::Warning, nullptr, "{0} of {1}", {std::any(3), std::any("x")});
  engine::Logger::Log("second");
  EXPECT_EQ(LogText(), "3 of x\nsecond\n");
  EXPECT_EQ(earlier->entries.size(), 1u) << "nothing more reached the earlier handler";

  // A format that does not fit its arguments fails in the formatting step.
  EXPECT_THROW(DebugUtil::Instance()->LogFormat(LogType::Log, nullptr, "{1}", {std::any(1)}),
               engine::FormatError);
}

TEST_F(DebugUtilTest, ExceptionsAreMessageThenStackTrace) {
  Install();
  engine::InvalidOperationError error("M");
  // Message and trace are joined with nothing between them, so "M" and "T" become the line "MT".
  error.StackTrace("T");
  engine::Logger::LogException(error);
  EXPECT_EQ(earlier->exceptions, std::vector<std::string>{"M"});
  EXPECT_FALSE(std::filesystem::exists(LogFile()));

  DebugUtil::EnableLogFile(true);
  engine::Logger::LogException(error);
  // A standard exception carries no stack trace, so its line is the message alone.
  engine::Logger::LogException(std::runtime_error("plain"));
  EXPECT_EQ(LogText(), "MT\nplain\n");
  EXPECT_EQ(earlier->exceptions.size(), 1u);
}

TEST_F(DebugUtilTest, ReceiverCopiesToTheSystemLogAndTheFile) {
  // Called directly, without the logger. The type's name becomes the tag, a warning is still
  // written at Error priority, and the stack trace stays out of the system log.
  DebugUtil::OnLogCallBack("careful", "at frame 1", LogType::Warning);
  EXPECT_EQ(Runtime::SystemLog(),
            (std::vector<LogRecord>{{LogPriority::Error, "Warning", "careful"}}));
  EXPECT_FALSE(std::filesystem::exists(LogFile()));

  DebugUtil::EnableLogFile(true);
  // The file gets message, trace and a newline. The trace already ends in one, so "boom" and
  // "trace\n" leave an empty line behind them.
  DebugUtil::OnLogCallBack("boom", "trace\n", LogType::Exception);
  // The value 9 has no name in LogType, so its number serves as the tag.
  DebugUtil::OnLogCallBack("odd", "", static_cast<LogType>(9));
  EXPECT_EQ(LogText(), "boomtrace\n\nodd\n");
  const auto lines = Runtime::SystemLog();
  // The warning logged before the file flag was on counts here too; it is lines[0], though it
  // never went to the file.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], (LogRecord{LogPriority::Error, "Exception", "boom"}));
  EXPECT_EQ(lines[2].tag, "9");
}

TEST_F(DebugUtilTest, ClearLogFile) {
  testing_support::WriteFile(LogFile(), "old\n");
  DebugUtil::ClearLogFile();
  EXPECT_EQ(LogText(), "old\n") << "file flag off: unchanged";

  DebugUtil::EnableLogFile(true);
  // Clearing empties the file but leaves it in place.
  DebugUtil::ClearLogFile();
  ASSERT_TRUE(std::filesystem::exists(LogFile()));
  EXPECT_EQ(std::filesystem::file_size(LogFile()), 0u);

  std::filesystem::remove(LogFile());
  DebugUtil::ClearLogFile();
  EXPECT_FALSE(std::filesystem::exists(LogFile())) << "no file is created";
}

TEST_F(DebugUtilTest, AndroidLogCallsTheLevelsMethod) {
  const std::pair<LogLevel, LogPriority> levels[] = {{LogLevel::v, LogPriority::Verbose},
                                                     {LogLevel::d, LogPriority::Debug},
                                                     {LogLevel::i, LogPriority::Info},
                                                     {LogLevel::w, LogPriority::Warn},
                                                     {LogLevel::e, LogPriority::Error}};
  for (const auto& [level, priority] : levels) {
    // Cleared for each level so that the comparison sees exactly the one record just written.
    Runtime::ClearSystemLog();
    DebugUtil::AndroidLog("message", "tag", level);
    EXPECT_EQ(Runtime::SystemLog(), (std::vector<LogRecord>{{priority, "tag", "message"}}));
  }
  // No level method matches 5, and the failure surfaces as a Java error instead of being ignored.
  EXPECT_THROW(DebugUtil::AndroidLog("m", "t", static_cast<LogLevel>(5)),
               engine::android::JavaError);
}

} // namespace
