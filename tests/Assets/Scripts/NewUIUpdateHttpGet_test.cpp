// The update screen's plain text GET for the game code, against a real server, with its 3 s
// time-out on the real clock.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Assets/Scripts/NewUIUpdate.h"
#include "engine/core/errors.h"
#include "tests/Assets/Scripts/LauncherTestSupport.h"

namespace {

using engine::LogType;
using testing_support::TestServer;

// The component the game code starts the routine on.
struct Host : engine::Behaviour {};

class HttpGetUrlTest : public launcher_test::LauncherFixture {
protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    screen = MakeScreen();
    host = engine::SceneObject::Create("Host")->AddComponent<Host>();
  }

  /// The action: records what it gets.
  NewUIUpdate::HttpGetAction Action() {
    return [this](bool ok, std::string text) { result = std::make_pair(ok, std::move(text)); };
  }

  std::shared_ptr<NewUIUpdate> screen;
  std::shared_ptr<Host> host;
  // Optional, so that an action that was not called differs from one called with false and an
  // empty text.
  std::optional<std::pair<bool, std::string>> result;
};

TEST_F(HttpGetUrlTest, ReportsTheBodyAndWhetherTheGetSucceeded) {
  server.Get("/text", TestServer::Respond(200, "héllo wörld", "text/plain"));
  server.Get("/missing", TestServer::Respond(404, "not here", "text/plain"));
  // A server started and stopped again leaves an address where nothing listens, so connecting is
  // refused.
  TestServer closed;
  const std::string refused = closed.Url("/text");
  closed.Stop();
  struct Case {
    std::string url;
    bool ok;
    const char* text;
    const char* kind;
  };
  // A 404 still hands over the body it came with; the empty text belongs to the refused
  // connection, which has no answer at all.
  const Case cases[] = {
      {server.Url("/text"), true, "héllo wörld", "Success"},
      {server.Url("/missing"), false, "not here", "ProtocolError"},
      {refused, false, "", "ConnectionError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Both records are cleared because the cases share one screen and one fixture, and the log
    // counts below are exact.
    result.reset();
    logs.clear();
    // Creating the routine runs none of it. StartRoutine then runs it up to its first wait, so the
    // opening log line is there without a frame.
    auto routine = screen->HttpGetUrl(c.url, Action());
    StepFor(0.1);
    EXPECT_EQ(CountLogs("http get :" + c.url), 0) << "nothing runs before the routine starts";
    static_cast<void>(host->StartRoutine(std::move(routine)));
    EXPECT_EQ(CountLogs("http get :" + c.url), 1);
    ASSERT_TRUE(StepUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->first, c.ok);
    EXPECT_EQ(result->second, c.text);
    EXPECT_EQ(CountLogs(c.kind), 1);
    EXPECT_EQ(CountLogs("http get error:" + c.url), c.ok ? 0 : 1);
  }
}

TEST_F(HttpGetUrlTest, WithoutAnActionTheRequestStillRuns) {
  server.Get("/text", TestServer::Respond(200, "body"));
  // With no action to observe, the handle tells when the routine is over.
  const auto handle = host->StartRoutine(screen->HttpGetUrl(server.Url("/text"), nullptr));
  ASSERT_TRUE(StepUntil([&] { return !handle.IsRunning(); }));
  EXPECT_EQ(server.RequestCount("/text"), 1u);
  EXPECT_EQ(CountLogs("Success"), 1);
}

TEST_F(HttpGetUrlTest, AnActionThatThrowsEndsTheRoutineAndReachesTheLog) {
  server.Get("/text", TestServer::Respond(200, "body"));
  // The exception must end the routine and not leave it waiting; it is logged under the name
  // InvalidOperationException.
  const NewUIUpdate::HttpGetAction throwing = [](bool, std::string) {
    throw engine::InvalidOperationError("the game code failed");
  };
  const auto handle = host->StartRoutine(screen->HttpGetUrl(server.Url("/text"), throwing));
  ASSERT_TRUE(StepUntil([&] { return !handle.IsRunning(); }));
  EXPECT_EQ(CountLogsStartingWith("InvalidOperationException"), 1);
}

TEST_F(HttpGetUrlTest, AStoppedRoutineNeverCallsItsAction) {
  server.Get("/late", server.Late(std::chrono::seconds(2), TestServer::Respond(200, "late")));
  const auto handle = host->StartRoutine(screen->HttpGetUrl(server.Url("/late"), Action()));
  // Waits until the server has the request, which it answers 2 s later, so the routine is stopped
  // in the middle of its wait.
  ASSERT_TRUE(StepUntil([&] { return server.RequestCount("/late") == 1; }));
  host->StopRoutine(handle);
  StepFor(0.2);
  EXPECT_FALSE(result.has_value());
}

TEST_F(HttpGetUrlTest, AnAnswerLaterThanThreeSecondsIsAFailure) {
  // The answer would come after 5 s, so a failure before 4.5 s must stem from the time-out of 3 s.
  // The lower bound of 2.9 s leaves a little room for timer rounding.
  server.Get("/late", server.Late(std::chrono::seconds(5), TestServer::Respond(200, "late")));
  const auto start = std::chrono::steady_clock::now();
  static_cast<void>(host->StartRoutine(screen->HttpGetUrl(server.Url("/late"), Action())));
  // The time-out runs on the real clock; each frame waits up to a millisecond for the network.
  ASSERT_TRUE(player->StepUntil([&] { return result.has_value(); }, 20000));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took.count(), 2.9);
  EXPECT_LT(took.count(), 4.5);
  EXPECT_EQ(result->first, false);
  EXPECT_EQ(result->second, "");
  EXPECT_EQ(CountLogs("ConnectionError"), 1);
  EXPECT_EQ(CountLogs("http get error:" + server.Url("/late")), 1);
}

} // namespace
