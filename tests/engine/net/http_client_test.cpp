#include "engine/net/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/net/web_request.h"
#include "engine/net/web_request_async_operation.h"
#include "tests/engine/net/test_handlers.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::net::HttpClient;
using engine::net::RequestResult;
using engine::net::WebRequest;

class MainThreadHandler : public net_test::RecordingHandler {
public:
  explicit MainThreadHandler(std::size_t bufferSize) : RecordingHandler(bufferSize) {}
  bool ReceiveData(const std::uint8_t* data, int length) override {
    offMainThread += std::this_thread::get_id() != mainThread;
    (betweenFrames ? chunksBetweenFrames : chunksInFrames) += 1;
    return RecordingHandler::ReceiveData(data, length);
  }
  std::thread::id mainThread = std::this_thread::get_id();
  int offMainThread = 0;
  bool betweenFrames = false;
  int chunksBetweenFrames = 0;
  int chunksInFrames = 0;
};

TEST(HttpClient, IsOnePerPlayer) {
  engine::Player player;
  auto& client = HttpClient::Current();
  EXPECT_EQ(&client, &player.Service<HttpClient>());
  EXPECT_EQ(client.ActiveCount(), 0);
  auto start = std::chrono::steady_clock::now();
  client.Wait(0.02); // nothing to run: waits the time out
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(HttpClient, RealTimeLoopDownloadsBetweenFramesOnTheMainThread) {
  engine::Logger::EchoToStandardError(false);
  testing_support::TempDir dir;
  const std::size_t size = 32u << 20;
  testing_support::WriteFile(dir.Path() / "big.bin", std::string(size, 'x'));
  testing_support::TestServer server;
  server.ServeFolder(dir.Path());

  engine::Player player;
  auto& client = HttpClient::Current();
  auto handler = std::make_shared<MainThreadHandler>(1u << 20);
  // Marks the idle wait, so each chunk tells whether it came between frames or inside one.
  player.SetIdleWaiter([&](double seconds) {
    handler->betweenFrames = true;
    client.Wait(seconds);
    handler->betweenFrames = false;
  });
  auto request = std::make_shared<WebRequest>(server.Url("/big.bin"));
  request->DownloadHandler(handler);
  request->SendWebRequest()->OnCompleted([] { engine::Application::Quit(); });
  // Five frames a second: the idle waits are many times longer than the frames' network steps.
  EXPECT_EQ(player.Run(5.0, 60.0), 0);
  EXPECT_EQ(request->Result(), RequestResult::Success) << request->Error();
  EXPECT_EQ(handler->body.size(), size);
  EXPECT_EQ(handler->offMainThread, 0);
  EXPECT_GT(handler->chunksBetweenFrames, handler->chunksInFrames);
  engine::Logger::Reset();
}

// Many transfers whose handlers each take a known time per chunk, on a clock that only they move:
// far more data waits than a step's budget allows, and how long a step took is exact.
TEST(HttpClient, NetworkStepHandsOverNoMoreThanItsBudget) {
  constexpr int kFiles = 16;
  constexpr std::size_t kSize = 512u << 10;
  constexpr double kPerChunk = 0.001;
  constexpr double kBudget = 0.005;
  testing_support::TempDir dir;
  std::vector<std::string> bodies;
  for (int f = 0; f < kFiles; ++f) {
    std::string body(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) {
      body[i] = static_cast<char>((i * 7 + i / 251 + static_cast<std::size_t>(f) * 31) & 0xff);
    }
    testing_support::WriteFile(dir.Path() / (std::to_string(f) + ".bin"), body);
    bodies.push_back(std::move(body));
  }
  testing_support::TestServer server;
  server.ServeFolder(dir.Path());

  engine::Player player;
  auto& client = HttpClient::Current();
  double clock = 0;
  client.BudgetClock([&clock] { return clock; });
  client.StepBudget(kBudget);
  std::vector<std::shared_ptr<net_test::RecordingHandler>> handlers;
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (int f = 0; f < kFiles; ++f) {
    auto handler = std::make_shared<net_test::RecordingHandler>();
    handler->onData = [&clock](int) {
      clock += kPerChunk;
      return true;
    };
    auto request = std::make_shared<WebRequest>(server.Url("/" + std::to_string(f) + ".bin"));
    request->DownloadHandler(handler);
    (void)request->SendWebRequest();
    handlers.push_back(std::move(handler));
    requests.push_back(std::move(request));
  }
  auto allDone = [&] {
    return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r->IsDone(); });
  };
  // The frame's network step and the idle wait between frames each keep to their time.
  constexpr double kWait = 0.001;
  double longestStep = 0;
  double longestWait = 0;
  for (int frame = 0; frame < 20000 && !allDone(); ++frame) {
    double before = clock;
    player.Step();
    longestStep = std::max(longestStep, clock - before);
    before = clock;
    client.Wait(kWait);
    longestWait = std::max(longestWait, clock - before);
  }
  ASSERT_TRUE(allDone());
  EXPECT_LE(longestStep, kBudget + 1e-9);
  EXPECT_LE(longestWait, kWait + 1e-9);
  for (int f = 0; f < kFiles; ++f) {
    EXPECT_EQ(requests[f]->Result(), RequestResult::Success) << requests[f]->Error();
    // Paused and resumed again and again, yet every byte arrived once and in order.
    EXPECT_TRUE(handlers[f]->body == bodies[f]) << "file " << f;
    EXPECT_EQ(handlers[f]->events.back(), "complete");
  }
}

} // namespace
