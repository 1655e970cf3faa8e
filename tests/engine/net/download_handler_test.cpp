/*
 * Tests how a WebRequest passes a response body to its download handler, using a local test server
 * and real transfers. Data is gathered in the handler's preallocated buffer or arrives in chunks
 * of its own, and two things drive it: HttpClient::Wait moves the transfer on between frames,
 * while Player::Step runs a frame and hands over what was gathered. RecordingHandler notes the
 * events, lengths and pointers that the tests compare. The last test calls a handler's default
 * methods directly and needs no server.
 */
#include "engine/net/download_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/net/download_handler_buffer.h"
#include "engine/net/download_handler_script.h"
#include "engine/net/http_client.h"
#include "engine/net/web_request.h"
#include "tests/engine/net/test_handlers.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::net::DownloadHandlerBuffer;
using engine::net::DownloadHandlerScript;
using engine::net::RequestResult;
using engine::net::WebRequest;
using net_test::RecordingHandler;
using testing_support::TestServer;

constexpr std::size_t kMiB = 1u << 20;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The added i / 65521 shifts the sequence about once per 64 KiB, so chunks of that size
    // differ: position 0 holds 0 and position 65536 holds 1. Swapped chunks would therefore show.
    bytes[i] = static_cast<char>((i * 7 + i / 65521) & 0xff);
  }
  return bytes;
}

class DownloadHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    // The logger is shared by the whole process, so it is reset before a test and again after it.
    engine::Logger::EchoToStandardError(false);
    server.ServeFolder(dir.Path());
  }
  void TearDown() override { engine::Logger::Reset(); }

  std::shared_ptr<WebRequest> Download(const std::string& name, std::size_t size,
                                       std::shared_ptr<engine::net::DownloadHandler> handler) {
    // Kept in the fixture so that the test can compare it with what the handler received. The
    // request is returned while still under way, and the test has to drive it to its end.
    body = Pattern(size);
    testing_support::WriteFile(dir.Path() / name, body);
    auto request = std::make_shared<WebRequest>(server.Url("/" + name));
    request->DownloadHandler(std::move(handler));
    (void)request->SendWebRequest();
    return request;
  }

  // Members are destroyed in reverse order, so the player goes first, and the server is gone
  // before the folder it serves.
  testing_support::TempDir dir;
  TestServer server;
  engine::Player player;
  std::string body;
};

TEST_F(DownloadHandlerTest, PreallocatedBufferIsHandedOverFull) {
  auto handler = std::make_shared<RecordingHandler>(kMiB);
  ASSERT_EQ(handler->ReceiveBuffer().size(), kMiB);
  const std::size_t size = 3 * kMiB + 12345;
  auto request = Download("big.bin", size, handler);
  // Between frames (the idle wait alone) the buffer is only handed over when full or at the end.
  auto& client = engine::net::HttpClient::Current();
  // The limit on the number of waits turns a stuck transfer into a failed assertion below instead
  // of an endless loop.
  for (int i = 0; i < 2000 && !request->IsDone(); ++i) {
    client.Wait(0.005);
  }
  ASSERT_TRUE(request->IsDone());
  EXPECT_EQ(request->Result(), RequestResult::Success) << request->Error();
  EXPECT_EQ(handler->events,
            (std::vector<std::string>{"length", "data", "data", "data", "data", "complete"}));
  // The size is three full buffers plus 12345 bytes, hence four deliveries with a short one at the
  // end.
  EXPECT_EQ(handler->lengths, (std::vector<int>{1 << 20, 1 << 20, 1 << 20, 12345}));
  for (const auto* pointer : handler->pointers) {
    // The same memory is reused for the next delivery, so a handler that wants to keep the data
    // has to copy it out in time.
    EXPECT_EQ(pointer, handler->ReceiveBuffer().data());
  }
  EXPECT_EQ(handler->lengthHeader, size);
  EXPECT_TRUE(handler->body == body);
  EXPECT_TRUE(handler->IsDone());
}

TEST_F(DownloadHandlerTest, FrameStepHandsOverWhatTheBufferGathered) {
  // The server sends 5000 of the 100000 bytes and then holds the answer open, so the buffer of 1
  // MiB can neither fill up nor reach the end of the body.
  server.Get("/stall", server.StallAfter(Pattern(100000), 5000));
  auto handler = std::make_shared<RecordingHandler>(kMiB);
  auto request = std::make_shared<WebRequest>(server.Url("/stall"));
  request->DownloadHandler(handler);
  (void)request->SendWebRequest();
  auto& client = engine::net::HttpClient::Current();
  // Waits without stepping a frame; a Step here would hand over the data too early and spoil the
  // check on the events.
  for (int i = 0; i < 2000 && request->DownloadedBytes() < 5000; ++i) {
    client.Wait(0.005);
  }
  ASSERT_EQ(request->DownloadedBytes(), 5000u);
  EXPECT_EQ(handler->events, std::vector<std::string>{"length"}); // gathered, not handed over
  player.Step();
  EXPECT_EQ(handler->lengths, std::vector<int>{5000});
  ASSERT_EQ(handler->pointers.size(), 1u);
  EXPECT_EQ(handler->pointers[0], handler->ReceiveBuffer().data());
  EXPECT_FALSE(request->IsDone());
}

TEST_F(DownloadHandlerTest, WithoutBufferEachChunkComesInItsOwn) {
  auto handler = std::make_shared<RecordingHandler>();
  EXPECT_TRUE(handler->ReceiveBuffer().empty());
  auto request = Download("plain.bin", 200000, handler);
  ASSERT_TRUE(player.StepUntil([&] { return request->IsDone(); }, 20000));
  EXPECT_EQ(request->Result(), RequestResult::Success) << request->Error();
  // With at most 64 KiB per chunk, 200000 bytes need at least four.
  EXPECT_GT(handler->lengths.size(), 1u);
  for (int length : handler->lengths) {
    EXPECT_GT(length, 0);
    EXPECT_LE(length, 64 * 1024);
  }
  EXPECT_TRUE(handler->body == body);
}

TEST_F(DownloadHandlerTest, BufferHandlerKeepsBodyAndProgress) {
  auto handler = std::make_shared<DownloadHandlerBuffer>();
  EXPECT_FLOAT_EQ(handler->GetProgress(), 0.0f);
  auto request = Download("text.txt", 70000, handler);
  ASSERT_TRUE(player.StepUntil([&] { return request->IsDone(); }, 20000));
  EXPECT_EQ(request->Result(), RequestResult::Success) << request->Error();
  EXPECT_FLOAT_EQ(handler->GetProgress(), 1.0f);
  EXPECT_TRUE(handler->Text() == body);
  auto data = handler->Data();
  EXPECT_TRUE(std::string(data.begin(), data.end()) == body);
}

TEST_F(DownloadHandlerTest, DisposedHandlerEndsItsTransfer) {
  server.Get("/stall", server.StallAfter(Pattern(100000), 1000));
  auto handler = std::make_shared<RecordingHandler>();
  auto request = std::make_shared<WebRequest>(server.Url("/stall"));
  request->DownloadHandler(handler);
  (void)request->SendWebRequest();
  // Waits for the first delivery, so that the handler is disposed in the middle of a running
  // transfer.
  ASSERT_TRUE(player.StepUntil([&] { return !handler->lengths.empty(); }, 20000));
  handler->Dispose();
  // A disposed handler cannot be attached to another request. The address is never contacted,
  // since the request is not sent.
  EXPECT_THROW(std::make_shared<WebRequest>("http://127.0.0.1:1/")->DownloadHandler(handler),
               engine::ArgumentError);
  server.Stop(); // lets the stalled answer end, so libcurl delivers once more
  ASSERT_TRUE(player.StepUntil([&] { return request->IsDone(); }, 20000));
  EXPECT_NE(request->Result(), RequestResult::Success);
  // The count is still 1, so nothing reached the handler after Dispose, although the transfer had
  // more to deliver.
  EXPECT_EQ(handler->lengths.size(), 1u);
}

TEST(DownloadHandlerDefaults, LengthGoesToTheLegacyReceiverCutTo32Bits) {
  // Overrides the older receiver with its int parameter, to show that the default
  // ReceiveContentLengthHeader forwards to it.
  struct Legacy : DownloadHandlerScript {
    void ReceiveContentLength(int length) override { received.push_back(length); }
    std::vector<int> received;
  };
  Legacy handler;
  handler.ReceiveContentLengthHeader(1000);
  handler.ReceiveContentLengthHeader(0x1'0000'0010ull);
  handler.ReceiveContentLengthHeader(0xFFFF'FFFFull);
  // The low 32 bits remain and are read as signed: 0x1'0000'0010 leaves 0x10, which is 16, and
  // 0xFFFF'FFFF becomes -1.
  EXPECT_EQ(handler.received, (std::vector<int>{1000, 16, -1}));
  EXPECT_TRUE(handler.ReceiveData(nullptr, 0));
  EXPECT_FLOAT_EQ(handler.GetProgress(), 0.0f);
  EXPECT_TRUE(handler.GetData().empty());
  EXPECT_EQ(handler.GetText(), "");
  // Passing an empty buffer is an error, unlike passing none, which selects separate chunks.
  EXPECT_THROW(DownloadHandlerScript(std::vector<std::uint8_t>{}), engine::ArgumentError);
}

} // namespace
