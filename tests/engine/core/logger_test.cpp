/*
 * Checks the static logger: which handler receives an entry and what text the receivers get. An
 * entry goes from a call such as Log to the current handler; the default handler fills in the
 * format and passes the text to the receivers in the order they were added. Handler, receivers and
 * the enabled flag are shared by the whole process, so the tests that log use Reset to keep their
 * setup to themselves.
 */
#include "engine/core/logger.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/errors.h"

namespace engine {
namespace {

// The defaulted comparison lets a whole vector be checked at once, covering text, stack trace,
// type and order.
struct Received {
  std::string condition;
  std::string stackTrace;
  LogType type;
  bool operator==(const Received&) const = default;
};

// Records the unfilled format and the number of arguments, so a test sees exactly what a handler
// is given before any text is built.
class RecordingHandler : public ILogHandler {
public:
  void LogFormat(LogType type, const Object*, const std::string& format,
                 const std::vector<std::any>& args) override {
    entries.push_back(LogTypeName(type) + "|" + format + "|" + std::to_string(args.size()));
  }
  void LogException(const std::exception& exception, const Object*) override {
    entries.push_back(std::string("exception|") + exception.what());
  }
  std::vector<std::string> entries;
};

class LoggerTest : public testing::Test {
protected:
  void SetUp() override {
    Logger::Reset();
    Logger::EchoToStandardError(false);
    Logger::AddReceiver(
        [this](const std::string& condition, const std::string& stack, LogType type) {
          received.push_back({condition, stack, type});
        });
  }
  // The receiver added in SetUp captures this fixture, which is destroyed after the test. Without
  // the reset a later log call would reach a dead object.
  void TearDown() override { Logger::Reset(); }

  std::vector<Received> received;
};

TEST_F(LoggerTest, EntryPointsReachTheReceiversWithTheirTypes) {
  Logger::Log("plain");
  Logger::LogWarning("careful");
  Logger::LogError("broken");
  Logger::LogFormat(LogType::Assert, nullptr, "{0}+{1}={2:F1}", {1, 2, 3.0});
  const std::vector<Received> expected = {
      {"plain", "", LogType::Log},
      {"careful", "", LogType::Warning},
      {"broken", "", LogType::Error},
      {"1+2=3.0", "", LogType::Assert},
  };
  EXPECT_EQ(received, expected);
}

TEST_F(LoggerTest, ExceptionTextNamesTheKind) {
  NullReferenceError withTrace("Object reference not set to an instance of an object.");
  withTrace.StackTrace("at Foo.Bar ()");
  Logger::LogException(withTrace);
  Logger::LogException(FileNotFoundError("missing.txt"));
  Logger::LogException(std::runtime_error("plain failure"));
  // The default handler finds the kind at run time from a std::exception reference: engine errors
  // show their own name, and a plain runtime_error becomes "Exception". The stack trace travels
  // separately and is empty when none was set.
  const std::vector<Received> expected = {
      {"NullReferenceException: Object reference not set to an instance of an object.",
       "at Foo.Bar ()", LogType::Exception},
      {"FileNotFoundException: missing.txt", "", LogType::Exception},
      {"Exception: plain failure", "", LogType::Exception},
  };
  EXPECT_EQ(received, expected);
}

TEST_F(LoggerTest, DisabledLoggerHandsNothingToHandlerOrReceivers) {
  auto handler = std::make_shared<RecordingHandler>();
  Logger::SetHandler(handler);
  Logger::Enabled(false);
  EXPECT_FALSE(Logger::Enabled());
  Logger::Log("a");
  Logger::LogWarning("b");
  Logger::LogError("c");
  Logger::LogException(std::runtime_error("d"));
  Logger::LogFormat(LogType::Log, nullptr, "{0}", {1});
  // Also when something calls the default handler directly.
  Logger::DefaultHandler()->LogFormat(LogType::Log, nullptr, "direct", {});
  // The flag holds at two levels: the replaced handler got nothing, and the default handler
  // dropped the direct call as well.
  EXPECT_TRUE(handler->entries.empty());
  EXPECT_TRUE(received.empty());

  Logger::Enabled(true);
  Logger::Log("e");
  // The earlier entries were discarded, not queued. The message arrives as the argument of a "{0}"
  // format, so braces inside a message are not read as items.
  EXPECT_EQ(handler->entries, std::vector<std::string>{"Log|{0}|1"});
}

TEST_F(LoggerTest, ReplacedHandlerGetsTheEntriesAndCanPassThemOn) {
  auto handler = std::make_shared<RecordingHandler>();
  EXPECT_EQ(Logger::Handler(), Logger::DefaultHandler());
  Logger::SetHandler(handler);
  EXPECT_EQ(Logger::Handler(), handler);
  Logger::LogWarning("w");
  Logger::LogException(InvalidOperationError("x"));
  // A handler gets the exception itself, and what() is just "x"; the kind name is added only when
  // the default handler builds its text.
  EXPECT_EQ(handler->entries, (std::vector<std::string>{"Warning|{0}|1", "exception|x"}));
  EXPECT_TRUE(received.empty()) << "receivers hang off the default handler";

  // A handler that passes on, as a game's file logger does when its file is off.
  Logger::DefaultHandler()->LogFormat(LogType::Error, nullptr, "{0}!", {std::string("passed")});
  EXPECT_EQ(received, (std::vector<Received>{{"passed!", "", LogType::Error}}));

  // Null does not leave the logger without a handler; it brings the default one back.
  Logger::SetHandler(nullptr);
  EXPECT_EQ(Logger::Handler(), Logger::DefaultHandler());
}

TEST_F(LoggerTest, ReceiversRunInOrderAndAFailingOneIsSkipped) {
  std::vector<std::string> order;
  // This runs after the fixture's receiver and before the two below, so its exception must neither
  // stop them nor reach the caller of Log.
  Logger::AddReceiver([](const std::string&, const std::string&, LogType) {
    throw std::runtime_error("receiver failed");
  });
  const int second = Logger::AddReceiver(
      [&order](const std::string& c, const std::string&, LogType) { order.push_back("2:" + c); });
  Logger::AddReceiver([&order](const std::string& c, const std::string&, LogType) {
    order.push_back("3:" + c);
    Logger::Log("nested"); // logged from a receiver: not handed to the receivers again
  });
  EXPECT_NO_THROW(Logger::Log("m"));
  EXPECT_EQ(order, (std::vector<std::string>{"2:m", "3:m"}));
  // The nested entry was kept from the fixture's receiver too, although that one had already
  // finished with "m".
  EXPECT_EQ(received.size(), 1U);

  Logger::RemoveReceiver(second);
  Logger::Log("n");
  EXPECT_EQ(order, (std::vector<std::string>{"2:m", "3:m", "3:n"}));
}

TEST_F(LoggerTest, BadFormatReachesTheCaller) {
  // With one argument, index 1 is out of range. Unlike an exception from a receiver, a format
  // error goes back to the caller, and no partly filled text is delivered.
  EXPECT_THROW(Logger::LogFormat(LogType::Log, nullptr, "{1}", {1}), FormatError);
  EXPECT_TRUE(received.empty());
}

TEST(LoggerTypeTest, TypeNamesAndValues) {
  EXPECT_EQ(static_cast<int>(LogType::Error), 0);
  EXPECT_EQ(static_cast<int>(LogType::Exception), 4);
  EXPECT_EQ(LogTypeName(LogType::Error), "Error");
  EXPECT_EQ(LogTypeName(LogType::Assert), "Assert");
  EXPECT_EQ(LogTypeName(LogType::Warning), "Warning");
  EXPECT_EQ(LogTypeName(LogType::Log), "Log");
  EXPECT_EQ(LogTypeName(LogType::Exception), "Exception");
  // A value outside the enum is shown as its number.
  EXPECT_EQ(LogTypeName(static_cast<LogType>(7)), "7");
}

TEST(LoggerResetTest, ResetRestoresTheStartState) {
  Logger::Enabled(false);
  Logger::SetHandler(std::make_shared<RecordingHandler>());
  Logger::Reset();
  EXPECT_TRUE(Logger::Enabled());
  EXPECT_EQ(Logger::Handler(), Logger::DefaultHandler());
  Logger::EchoToStandardError(false);
  int calls = 0;
  Logger::AddReceiver([&calls](const std::string&, const std::string&, LogType) { ++calls; });
  // This second Reset has to drop the counting receiver, otherwise the next Log would raise calls
  // to 1.
  Logger::Reset();
  Logger::EchoToStandardError(false);
  Logger::Log("after reset");
  EXPECT_EQ(calls, 0);
  Logger::Reset();
}

} // namespace
} // namespace engine
