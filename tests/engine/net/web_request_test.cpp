/*
 * Sends web requests to a test server and steps a player until they end, then compares the result,
 * code, error text, headers and handler callbacks with what is expected. The fixture holds the
 * server, the player that moves the transfers and a list of logged exceptions. Tests with several
 * variants loop over a table of cases, each with its own request, because a request can be sent
 * once. The tests that stop a transfer early use a route that stalls after some bytes, so the
 * request is still running when the abort, disposal, release or end of the player comes.
 */
#include "engine/net/web_request.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/net/download_handler_buffer.h"
#include "engine/net/http_client.h"
#include "engine/net/web_request_async_operation.h"
#include "tests/engine/net/test_handlers.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::net::DownloadHandlerBuffer;
using engine::net::RequestResult;
using engine::net::WebRequest;
using net_test::RecordingHandler;
using testing_support::TestServer;
using namespace std::chrono_literals;

// A port on 127.0.0.1 that nothing listens on: bound by the system, then released.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system to pick a free port. getsockname then fills in the one it chose, in
  // network byte order, hence the ntohs at the end.
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

// Makes bytes that depend on their position, so that lost or shifted data shows in a comparison.
// The product i * 131 alone would repeat every 256 bytes; i / 4093 grows by one every 4093 bytes
// and breaks that period. Byte 1 is 131, byte 2 is 262 & 0xff = 6, and byte 4093 is 119 + 1 = 120.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  }
  return bytes;
}

// A request without a handler gives empty text, so a wrong state fails a comparison instead of
// crashing on a null pointer.
std::string TextOf(const std::shared_ptr<WebRequest>& request) {
  return request->DownloadHandler() ? request->DownloadHandler()->Text() : std::string();
}

class WebRequestTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    engine::Logger::AddReceiver(
        [this](const std::string& text, const std::string&, engine::LogType type) {
          // Other log types are dropped, so a test can count exceptions without ordinary messages
          // getting in the way.
          if (type == engine::LogType::Exception) {
            exceptions.push_back(text);
          }
        });
  }
  // The receiver captures this fixture, so it has to be gone before the exceptions list is
  // destroyed.
  void TearDown() override { engine::Logger::Reset(); }

  // Steps the deterministic clock until the request is done; the idle waiter carries the transfer.
  bool Run(const std::shared_ptr<WebRequest>& request) {
    // Answers whether the request ended. Callers wrap this in ASSERT_TRUE, since the checks that
    // follow mean nothing for a request still in progress.
    return player.StepUntil([&] { return request->IsDone(); }, 20000);
  }

  // Declared first, so it is built first and destroyed last: the player, whose end aborts running
  // requests, goes while the server still exists.
  TestServer server;
  engine::Player player;
  std::vector<std::string> exceptions;
};

// One route and what the request must report for it. The body serves twice: as the expected text
// and, through its length, as the expected byte count and Content-Length.
struct AnswerCase {
  const char* name;
  const char* path;
  RequestResult result;
  long code;
  const char* body;
  const char* error;
};

TEST_F(WebRequestTest, GetAnswersCodeHeadersAndBody) {
  server.Get("/hello", TestServer::Respond(200, "hello world", "text/plain"));
  // The redirect is followed, so its case expects the code, text and length of /hello and not
  // those of the redirect itself.
  server.Get("/moved",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
  server.Get("/missing", TestServer::Respond(404, "no such thing", "text/plain"));
  server.Get("/broken", TestServer::Respond(500, "", "text/plain"));
  // Puts a request header into the body, which proves that it reached the server: X-Token "t-42"
  // comes back as "token=t-42".
  server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Twice", "a");
    res.set_content("token=" + req.get_header_value("X-Token"), "text/plain");
  });
  const AnswerCase cases[] = {
      {"plain", "/hello", RequestResult::Success, 200, "hello world", ""},
      {"redirect followed", "/moved", RequestResult::Success, 200, "hello world", ""},
      {"error status keeps its body", "/missing", RequestResult::ProtocolError, 404,
       "no such thing", "HTTP/1.1 404 Not Found"},
      {"server error", "/broken", RequestResult::ProtocolError, 500, "",
       "HTTP/1.1 500 Internal Server Error"},
      {"request header sent", "/echo", RequestResult::Success, 200, "token=t-42", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = WebRequest::Get(server.Url(c.path));
    request->SetRequestHeader("X-Token", "t-42");
    auto operation = request->SendWebRequest();
    // Sending just starts the transfer, which moves on when the player steps, so no result can be
    // there yet.
    EXPECT_EQ(request->Result(), RequestResult::InProgress);
    ASSERT_TRUE(Run(request));
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->WebRequest(), request);
    EXPECT_EQ(request->Result(), c.result);
    EXPECT_EQ(request->ResponseCode(), c.code);
    EXPECT_EQ(request->Error(), c.error);
    EXPECT_EQ(TextOf(request), c.body);
    EXPECT_EQ(request->DownloadedBytes(), std::string(c.body).size());
    // The odd spelling is on purpose: header names match without regard to case. For "hello world"
    // the value is "11", and for the empty 500 answer it is "0".
    EXPECT_EQ(request->GetResponseHeader("content-LENGTH"),
              std::to_string(std::string(c.body).size()));
    // Holds for the empty 500 answer too: a finished transfer of no bytes counts as full progress.
    EXPECT_FLOAT_EQ(request->DownloadProgress(), 1.0f);
  }
  auto echo = WebRequest::Get(server.Url("/echo"));
  (void)echo->SendWebRequest();
  ASSERT_TRUE(Run(echo));
  EXPECT_EQ(echo->GetResponseHeader("x-twice"), "a");
  EXPECT_EQ(echo->GetResponseHeaders().at("Content-Type"), "text/plain");
  // An absent header gives an empty optional, which keeps it apart from a header that was sent
  // with an empty value.
  EXPECT_FALSE(echo->GetResponseHeader("X-Absent").has_value());
}

// A HEAD answer names the file's length but carries no bytes. The handler must therefore learn of
// 12345 and complete with no data callback between, while the downloaded count stays 0.
TEST_F(WebRequestTest, HeadAnswersContentLengthWithoutBody) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Path() / "archive.zip", Pattern(12345));
  server.ServeFolder(dir.Path());
  auto handler = std::make_shared<RecordingHandler>();
  auto request = WebRequest::Head(server.Url("/archive.zip"));
  EXPECT_EQ(request->Method(), "HEAD");
  EXPECT_EQ(request->DownloadHandler(), nullptr);
  // Head leaves the request without a handler, so one is set here to see which callbacks arrive.
  request->DownloadHandler(handler);
  (void)request->SendWebRequest();
  ASSERT_TRUE(Run(request));
  EXPECT_EQ(request->Result(), RequestResult::Success) << request->Error();
  EXPECT_EQ(request->ResponseCode(), 200);
  EXPECT_EQ(request->GetResponseHeader("Content-Length"), "12345");
  EXPECT_EQ(request->DownloadedBytes(), 0u);
  EXPECT_EQ(handler->lengthHeader, 12345u);
  EXPECT_EQ(handler->legacyLength, 12345);
  EXPECT_EQ(handler->events, (std::vector<std::string>{"length", "complete"}));
  ASSERT_EQ(server.RequestLog().size(), 1u);
  EXPECT_EQ(server.RequestLog()[0].method, "HEAD");
}

struct FailureCase {
  const char* name;
  std::function<std::string(TestServer&)> stage; // answers the URL to ask
  double timeout;
  const char* error; // exact text, or "" for any non-empty text
};

TEST_F(WebRequestTest, TransportFailuresEndAsConnectionErrorsWithoutHanging) {
  // Must outlive the loop below: the stage lambdas capture it by reference, and the received bytes
  // are compared with it.
  const std::string body = Pattern(200000);
  const FailureCase cases[] = {
      {"refused connection",
       [](TestServer&) { return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x"; }, 0,
       ""},
      {"late server",
       [](TestServer& s) {
         // The delay of 3000 ms is longer than the 2500 ms allowed below, so a pass shows that the
         // timeout ended the request and not the late answer.
         s.Get("/late", s.Late(3000ms, TestServer::Respond(200, "too late")));
         return s.Url("/late");
       },
       0.3, "Request timeout"},
      {"stalled body",
       [&](TestServer& s) {
         s.Get("/stall", s.StallAfter(body, 1000));
         return s.Url("/stall");
       },
       0.3, "Request timeout"},
      {"reset mid-transfer",
       [&](TestServer& s) {
         s.Get("/drop", TestServer::DropAfter(body, 50000));
         return s.Url("/drop");
       },
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = WebRequest::Get(c.stage(server));
    request->Timeout(c.timeout);
    auto start = std::chrono::steady_clock::now();
    (void)request->SendWebRequest();
    ASSERT_TRUE(Run(request));
    // Measured on the real clock, because the player's clock is stepped and cannot tell how long
    // the test really waited.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
    if (*c.error != '\0') {
      EXPECT_EQ(request->Error(), c.error);
    } else {
      EXPECT_FALSE(request->Error().empty());
    }
    // Whatever arrived before the failure reached the handler.
    auto buffer = std::dynamic_pointer_cast<DownloadHandlerBuffer>(request->DownloadHandler());
    // Get supplies this buffer handler by itself; none of the cases sets one.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Bytes().size(), request->DownloadedBytes());
    // Compares with as much of the body as arrived. For the refused connection both sides are
    // empty, which is a match.
    EXPECT_EQ(std::string(buffer->Bytes().begin(), buffer->Bytes().end()),
              body.substr(0, buffer->Bytes().size()));
  }
}

TEST_F(WebRequestTest, MalformedContentLength) {
  struct Case {
    const char* value;
    RequestResult result;
    std::vector<std::string> events;
  };
  // libcurl refuses a length without digits before any of the answer reaches the handler; one
  // that starts with digits frames the body, and the handler gets that number.
  const Case cases[] = {
      {"abc", RequestResult::ConnectionError, {}},
      {"6x", RequestResult::Success, {"length", "data", "complete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string path = std::string("/bad-") + c.value;
    server.Get(path, TestServer::BadContentLength("abcdef", c.value));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = std::make_shared<WebRequest>(server.Url(path));
    request->DownloadHandler(handler);
    (void)request->SendWebRequest();
    ASSERT_TRUE(Run(request));
    EXPECT_EQ(request->Result(), c.result) << request->Error();
    EXPECT_EQ(handler->events, c.events);
    if (c.result == RequestResult::Success) {
      // The header keeps the text as it was sent, "6x", while the handler gets the number 6,
      // exactly the length of "abcdef".
      EXPECT_EQ(request->GetResponseHeader("Content-Length"), c.value);
      EXPECT_EQ(handler->lengthHeader, 6u);
      EXPECT_EQ(handler->body, "abcdef");
    } else {
      EXPECT_FALSE(request->Error().empty());
    }
  }
}

// An error status outranks a failure in the handler. A throw under 200 gives DataProcessingError
// with the exception's own text, but the same throw under 404 gives ProtocolError with the status
// line.
struct RefusalCase {
  const char* name;
  int status;
  bool throws;
  RequestResult result;
  const char* error;
};

TEST_F(WebRequestTest, HandlerThatRefusesOrThrowsEndsTheTransfer) {
  const std::string body = Pattern(300000);
  const RefusalCase cases[] = {
      {"refused with 200", 200, false, RequestResult::DataProcessingError,
       "Download handler refused the data"},
      {"refused with 416", 416, false, RequestResult::ProtocolError,
       "HTTP/1.1 416 Range Not Satisfiable"},
      {"threw with 200", 200, true, RequestResult::DataProcessingError, "disk full"},
      {"threw with 404", 404, true, RequestResult::ProtocolError, "HTTP/1.1 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list belongs to the fixture and would otherwise carry an exception from one case into
    // the count of the next.
    exceptions.clear();
    // The last letter separates the two cases that share status 200: they get /refuse200r and
    // /refuse200t.
    std::string path = "/refuse" + std::to_string(c.status) + (c.throws ? "t" : "r");
    server.Get(path, TestServer::Respond(c.status, body));
    auto handler = std::make_shared<RecordingHandler>();
    handler->onData = [&c](int) -> bool {
      if (c.throws) {
        throw engine::IOError("disk full");
      }
      return false;
    };
    auto request = std::make_shared<WebRequest>(server.Url(path));
    request->DownloadHandler(handler);
    (void)request->SendWebRequest();
    ASSERT_TRUE(Run(request));
    // One more step after the end, so that anything left over for the next frame has happened
    // before the checks.
    player.Step();
    EXPECT_EQ(request->Result(), c.result);
    EXPECT_EQ(request->ResponseCode(), c.status);
    EXPECT_EQ(request->Error(), c.error);
    // After the first verdict comes neither another chunk nor the completion callback.
    EXPECT_EQ(handler->events, (std::vector<std::string>{"length", "data"}));
    // A throw is also logged, exactly once, whereas a plain refusal shows in the request's result
    // alone.
    EXPECT_EQ(exceptions.size(), c.throws ? 1u : 0u);
  }
}

TEST_F(WebRequestTest, AbortStopsTheTransferAtOnce) {
  const std::string body = Pattern(100000);
  // The server sends 5000 of the 100000 bytes and then stalls, so the transfer cannot finish
  // before the abort.
  server.Get("/stall", server.StallAfter(body, 5000));
  struct Case {
    const char* name;
    bool fromHandler;
  };
  for (Case c : {Case{"from the game loop", false}, Case{"from inside the handler", true}}) {
    SCOPED_TRACE(c.name);
    auto handler = std::make_shared<RecordingHandler>();
    auto request = std::make_shared<WebRequest>(server.Url("/stall"));
    request->DownloadHandler(handler);
    request->Abort(); // before the send: nothing to stop
    EXPECT_FALSE(request->IsDone());
    if (c.fromHandler) {
      // Captured by reference because the request holds the handler: a shared_ptr copied in here
      // would form a cycle that keeps both alive. Answering true leaves the abort, not a refusal,
      // as the reason for the end.
      handler->onData = [&](int) {
        request->Abort();
        return true;
      };
    }
    auto operation = request->SendWebRequest();
    ASSERT_TRUE(player.StepUntil([&] { return !handler->lengths.empty(); }, 20000));
    // In the handler case the transfer was already aborted during the wait above, so this is a
    // repeated abort, which must leave the same result.
    request->Abort();
    EXPECT_TRUE(request->IsDone());
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
    EXPECT_EQ(request->Error(), "Request aborted");
    // A copy to compare with: the five further steps must add neither a late chunk nor a
    // completion.
    auto events = handler->events;
    for (int i = 0; i < 5; ++i) {
      player.Step();
    }
    EXPECT_EQ(handler->events, events);
    EXPECT_EQ(engine::net::HttpClient::Current().ActiveCount(), 0);
  }
}

TEST_F(WebRequestTest, DisposeReleasesTheHandlerWhenFlagged) {
  server.Get("/stall", server.StallAfter(Pattern(100000), 5000));
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag ? "flag set" : "flag cleared");
    auto handler = std::make_shared<RecordingHandler>();
    auto request = std::make_shared<WebRequest>(server.Url("/stall"));
    // The flag starts out set, so a caller who wants to keep using the handler has to clear it
    // before disposal.
    EXPECT_TRUE(request->DisposeDownloadHandlerOnDispose());
    request->DisposeDownloadHandlerOnDispose(flag);
    request->DownloadHandler(handler);
    (void)request->SendWebRequest();
    // Waits for some bytes, so that the disposal hits a transfer in progress.
    ASSERT_TRUE(player.StepUntil([&] { return request->DownloadedBytes() > 0; }, 20000));
    // Disposing a running request also aborts it, hence the connection error. The request lets go
    // of its handler in both cases; the flag decides just whether the handler is disposed as well.
    request->Dispose();
    request->Dispose(); // a second disposal does nothing
    EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
    EXPECT_EQ(handler->IsDisposed(), flag);
    EXPECT_EQ(request->DownloadHandler(), nullptr);
    EXPECT_THROW((void)request->SendWebRequest(), engine::InvalidOperationError);
  }
}

TEST_F(WebRequestTest, ReleasingARunningRequestAbortsIt) {
  server.Get("/stall", server.StallAfter(Pattern(100000), 5000));
  auto handler = std::make_shared<RecordingHandler>();
  auto request = std::make_shared<WebRequest>(server.Url("/stall"));
  request->DownloadHandler(handler);
  auto operation = request->SendWebRequest();
  ASSERT_TRUE(player.StepUntil([&] { return request->DownloadedBytes() > 0; }, 20000));
  // This drops the last owner. Neither the operation nor the client may keep the request alive, or
  // it would not be destroyed here, and the checks below would find it still running.
  request.reset();
  EXPECT_TRUE(operation->IsDone());
  // The operation can outlive its request, so code that holds one must be ready for null.
  EXPECT_EQ(operation->WebRequest(), nullptr);
  EXPECT_TRUE(handler->IsDisposed());
  EXPECT_EQ(engine::net::HttpClient::Current().ActiveCount(), 0);
  // The client has to get through a step after the request is gone.
  player.Step();
}

TEST_F(WebRequestTest, ARequestIsConfiguredBeforeItsOnlySend) {
  server.Get("/hello", TestServer::Respond(200, "hi"));
  auto request = WebRequest::Get(server.Url("/hello"));
  EXPECT_THROW(request->SetRequestHeader("", "x"), engine::ArgumentError);
  // A line break inside a value would start another header line in the message, so such a value is
  // refused when it is set.
  EXPECT_THROW(request->SetRequestHeader("X-Bad", "a\r\nInjected: 1"), engine::ArgumentError);
  EXPECT_THROW(request->Timeout(-1), engine::ArgumentError);
  request->SetRequestHeader("Range", "bytes=0-");
  // The same name in another case replaces the earlier value instead of adding a second header, so
  // the server sees "bytes=1-".
  request->SetRequestHeader("range", "bytes=1-");
  EXPECT_EQ(request->GetRequestHeader("RANGE"), "bytes=1-");
  (void)request->SendWebRequest();
  // From the send on, the request is closed to changes: a second send and the setters tried here
  // throw, even though no step has run yet.
  EXPECT_THROW((void)request->SendWebRequest(), engine::InvalidOperationError);
  EXPECT_THROW(request->Timeout(3), engine::InvalidOperationError);
  EXPECT_THROW(request->SetRequestHeader("X-Late", "1"), engine::InvalidOperationError);
  EXPECT_THROW(request->DownloadHandler(nullptr), engine::InvalidOperationError);
  ASSERT_TRUE(Run(request));
  EXPECT_EQ(TextOf(request), "hi");
  // One entry shows that the refused second send never reached the server.
  ASSERT_EQ(server.RequestLog().size(), 1u);
  EXPECT_EQ(server.RequestLog()[0].range, "bytes=1-");

  // A request has to be owned by a shared_ptr to be sent. This one lives on the stack, so the send
  // throws.
  WebRequest unshared(server.Url("/hello"));
  EXPECT_THROW((void)unshared.SendWebRequest(), engine::InvalidOperationError);
}

// Adds nothing to its base; it gives the routine a component to run on.
struct Host : engine::Behaviour {};

// The URL is taken by value because the coroutine can outlive the caller's argument. The log is a
// plain pointer, so it must outlive the routine. The local request stays in the coroutine's frame
// across the co_yield, which matters because releasing a running request aborts it.
engine::Routine Fetch(std::string url, std::vector<std::string>* log) {
  auto request = WebRequest::Get(std::move(url));
  log->push_back("send");
  co_yield request->SendWebRequest();
  log->push_back(engine::net::RequestResultName(request->Result()) + ":" +
                 request->DownloadHandler()->Text());
}

TEST_F(WebRequestTest, RoutineWaitsForTheSendOperation) {
  server.Get("/hello", TestServer::Respond(200, "hello"));
  auto object = engine::SceneObject::Create("host");
  auto host = object->AddComponent<Host>();
  std::vector<std::string> log;
  auto handle = host->StartRoutine(Fetch(server.Url("/hello"), &log));
  // The routine runs up to its first co_yield inside StartRoutine, so "send" is there before any
  // step.
  EXPECT_EQ(log, std::vector<std::string>{"send"});
  ASSERT_TRUE(player.StepUntil([&] { return !handle.IsRunning(); }, 20000));
  EXPECT_EQ(log, (std::vector<std::string>{"send", "Success:hello"}));
}

TEST_F(WebRequestTest, PlayerEndAbortsRunningRequests) {
  server.Get("/stall", server.StallAfter(Pattern(100000), 5000));
  auto handler = std::make_shared<RecordingHandler>();
  auto request = std::make_shared<WebRequest>(server.Url("/stall"));
  request->DownloadHandler(handler);
  {
    // The request is sent while this second player exists and runs under it, not under the
    // fixture's. Leaving the block ends the player and with it the request, which was made outside
    // so that its result can still be read.
    engine::Player inner;
    (void)request->SendWebRequest();
    ASSERT_TRUE(inner.StepUntil([&] { return request->DownloadedBytes() > 0; }, 20000));
  }
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
  EXPECT_EQ(request->Error(), "Request aborted");
  // The abort at the player's end must not pass for a normal completion.
  EXPECT_NE(handler->events.back(), "complete");
}

} // namespace
