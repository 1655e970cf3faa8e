#include "engine/assets/verifying_file_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/player.h"
#include "engine/io/file_stream.h"
#include "engine/io/sha256.h"
#include "engine/net/http_client.h"
#include "engine/net/web_request.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::assets::detail::VerifyingFileHandler;
using engine::net::WebRequest;

// The game code's way of writing a download: each chunk to a file stream that writes behind.
class StreamingHandler : public engine::net::DownloadHandlerScript {
public:
  explicit StreamingHandler(const std::string& path)
      : DownloadHandlerScript(std::vector<std::uint8_t>(1u << 20)),
        stream(path, engine::io::FileMode::Create, engine::io::FileAccess::Write,
               engine::io::FileShare::Read, engine::io::FileOptions::WriteBehind) {}
  bool ReceiveData(const std::uint8_t* data, int length) override {
    const auto size = static_cast<std::size_t>(length);
    stream.Write(std::span(data, size), 0, size);
    return true;
  }
  void CompleteContent() override { stream.Close(); }

  engine::io::FileStream stream;
};

struct Transfer {
  std::string name;
  std::shared_ptr<engine::net::DownloadHandler> handler;
  std::shared_ptr<WebRequest> request;
  bool settling = false; // the transfer has ended
  bool done = false;     // the file is in place
};

// Files fetched two at a time, each new handler taking over the receive buffer of one whose
// transfer just ended, on a budget clock that runs out after about one chunk: the transfers pause
// and resume all the time, the buffers come back holding another file's bytes, and the chunks are
// written on the file threads while the next ones arrive. Both writers that use those threads:
// the package downloader's handler, and a file stream that writes behind.
TEST(VerifyingFileHandler, FilesStayByteExactThroughPausesAndReusedBuffers) {
  // Whole buffers, several buffers with a tail, one buffer the file's size, the smallest buffer
  // larger than its file; each size twice, so every kind of buffer is used again.
  const std::vector<std::size_t> sizes = {1u << 20, (1u << 20) * 2 + 12345, 300000, 1000,
                                          1u << 20, (1u << 20) * 2 + 12345, 300000, 1000};
  testing_support::TempDir dir;
  const auto served = dir.Path() / "served";
  std::filesystem::create_directories(served);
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

  for (const bool verifying : {true, false}) {
    SCOPED_TRACE(verifying ? "verifying handler" : "write-behind stream");
    const auto cache = dir.Path() / (verifying ? "cache" : "streams");
    std::filesystem::create_directories(cache);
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
      while (std::count_if(running.begin(), running.end(),
                           [](const Transfer& t) { return !t.settling; }) < 2 &&
             !waiting.empty()) {
        const std::size_t f = waiting.front();
        waiting.pop_front();
        const std::string name = std::to_string(f) + ".bin";
        std::shared_ptr<engine::net::DownloadHandler> handler;
        if (verifying) {
          handler = std::make_shared<VerifyingFileHandler>(
              cache.string(), (cache / (name + ".part")).string(), sizes[f],
              engine::io::Sha256::HashHex(bodies[f]));
        } else {
          handler = std::make_shared<StreamingHandler>((cache / name).string());
        }
        auto request = std::make_shared<WebRequest>(server.Url("/" + name));
        request->DownloadHandler(handler);
        (void)request->SendWebRequest();
        running.push_back(Transfer{name, std::move(handler), std::move(request)});
      }
    };
    start();
    ASSERT_TRUE(player.StepUntil(
        [&] {
          for (Transfer& t : running) {
            auto* checked = dynamic_cast<VerifyingFileHandler*>(t.handler.get());
            if (!t.settling && t.request->IsDone()) {
              EXPECT_EQ(t.request->Result(), engine::net::RequestResult::Success)
                  << t.name << ": " << t.request->Error();
              t.settling = true;
              if (checked != nullptr) {
                checked->Settle((cache / t.name).string()); // its buffer goes to the next handler
              }
            }
            if (t.settling && (checked == nullptr || checked->IsSettled())) {
              EXPECT_EQ(checked != nullptr ? checked->Outcome() : "", "") << t.name;
              t.done = true;
            }
          }
          std::erase_if(running, [](const Transfer& t) { return t.done; });
          start();
          return running.empty() && waiting.empty();
        },
        200000));
    for (std::size_t f = 0; f < sizes.size(); ++f) {
      EXPECT_TRUE(testing_support::ReadFile(cache / (std::to_string(f) + ".bin")) == bodies[f])
          << "file " << f;
    }
  }
}

} // namespace
