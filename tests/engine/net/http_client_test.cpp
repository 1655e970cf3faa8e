#include "engine/net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/time.h"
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
    frames.push_back(engine::Time::FrameCount());
    return RecordingHandler::ReceiveData(data, length);
  }
  std::thread::id mainThread = std::this_thread::get_id();
  int offMainThread = 0;
  std::vector<long> frames;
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
  auto handler = std::make_shared<MainThreadHandler>(1u << 20);
  auto request = std::make_shared<WebRequest>(server.Url("/big.bin"));
  request->DownloadHandler(handler);
  request->SendWebRequest()->OnCompleted([] { engine::Application::Quit(); });
  // Five frames a second: a client that ran only once per frame would need many frames for this.
  EXPECT_EQ(player.Run(5.0, 20.0), 0);
  EXPECT_EQ(request->Result(), RequestResult::Success) << request->Error();
  EXPECT_EQ(handler->body.size(), size);
  EXPECT_EQ(handler->offMainThread, 0);
  EXPECT_LE(engine::Time::FrameCount(), 4);
  engine::Logger::Reset();
}

} // namespace
