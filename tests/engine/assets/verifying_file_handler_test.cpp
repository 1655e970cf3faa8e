#include "engine/assets/verifying_file_handler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/player.h"
#include "engine/io/sha256.h"
#include "engine/net/http_client.h"
#include "engine/net/web_request.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::assets::detail::VerifyingFileHandler;
using engine::net::WebRequest;

struct Transfer {
  std::string name;
  std::shared_ptr<VerifyingFileHandler> handler;
  std::shared_ptr<WebRequest> request;
};

// Files fetched two at a time, each new handler taking over the receive buffer of one whose
// transfer just ended, on a budget clock that runs out after about one chunk: the transfers pause
// and resume all the time, and the buffers come back holding another file's bytes.
TEST(VerifyingFileHandler, FilesStayByteExactThroughPausesAndReusedBuffers) {
  // Whole buffers, several buffers with a tail, one buffer the file's size, the smallest buffer
  // larger than its file; each size twice, so every kind of buffer is used again.
  const std::vector<std::size_t> sizes = {1u << 20, (1u << 20) * 2 + 12345, 300000, 1000,
                                          1u << 20, (1u << 20) * 2 + 12345, 300000, 1000};
  testing_support::TempDir dir;
  const auto served = dir.Path() / "served";
  const auto cache = dir.Path() / "cache";
  std::filesystem::create_directories(served);
  std::filesystem::create_directories(cache);
  std::vector<std::string> bodies;
  for (std::size_t f = 0; f < sizes.size(); ++f) {
    std::string body(sizes[f], '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
      body[i] = static_cast<char>((i * 13 + i / 509 + f * 71) & 0xff);
    }
    testing_support::WriteFile(served / (std::to_string(f) + ".bin"), body);
    bodies.push_back(std::move(body));
  }
  testing_support::TestServer server;
  server.ServeFolder(served);

  engine::Player player;
  auto& client = engine::net::HttpClient::Current();
  double clock = 0;
  client.BudgetClock([&clock] { return clock += 0.001; });
  client.StepBudget(0.002);

  std::deque<std::size_t> waiting;
  for (std::size_t f = 0; f < sizes.size(); ++f) {
    waiting.push_back(f);
  }
  std::vector<Transfer> running;
  auto start = [&] {
    while (running.size() < 2 && !waiting.empty()) {
      const std::size_t f = waiting.front();
      waiting.pop_front();
      const std::string name = std::to_string(f) + ".bin";
      auto handler = std::make_shared<VerifyingFileHandler>(
          cache.string(), (cache / (name + ".part")).string(), sizes[f],
          engine::io::Sha256::HashHex(bodies[f]));
      auto request = std::make_shared<WebRequest>(server.Url("/" + name));
      request->DownloadHandler(handler);
      (void)request->SendWebRequest();
      running.push_back(Transfer{name, std::move(handler), std::move(request)});
    }
  };
  start();
  ASSERT_TRUE(player.StepUntil(
      [&] {
        for (auto it = running.begin(); it != running.end();) {
          if (!it->request->IsDone()) {
            ++it;
            continue;
          }
          EXPECT_EQ(it->request->Result(), engine::net::RequestResult::Success)
              << it->name << ": " << it->request->Error();
          EXPECT_EQ(it->handler->Finish(), "") << it->name;
          it->handler->MoveTo((cache / it->name).string());
          it = running.erase(it);
          start(); // the next handler takes the buffer that Finish gave back
        }
        return running.empty() && waiting.empty();
      },
      200000));
  for (std::size_t f = 0; f < sizes.size(); ++f) {
    EXPECT_TRUE(testing_support::ReadFile(cache / (std::to_string(f) + ".bin")) == bodies[f])
        << "file " << f;
  }
}

} // namespace
