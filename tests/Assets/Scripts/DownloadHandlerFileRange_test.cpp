/*
 * Checks DownloadHandlerFileRange, which asks for the bytes after the end of a local file and
 * writes the answer to that file as it arrives. Prepare builds a request and its handler and
 * subscribes to the handler's events; Run sends the request and steps the player until it is done.
 * Subscriptions and Range checks therefore belong between the two calls. The tests cover resuming,
 * the content length, refused error answers, a server that ignores the range, speed sampling,
 * clean-up and disposal during a transfer.
 */
#include "Assets/Scripts/DownloadHandlerFileRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/time.h"
#include "engine/io/file.h"
#include "engine/io/sha256.h"
#include "engine/net/web_request.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::io::Sha256;
using engine::net::RequestResult;
using engine::net::WebRequest;
using testing_support::TestServer;
using namespace std::chrono_literals;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Without the i / 1021 term the bytes would repeat every 256, and a block written 256 bytes
    // off would look right.
    bytes[i] = static_cast<char>((i * 167 + i / 1021) & 0xff);
  }
  return bytes;
}

class DownloadHandlerFileRangeTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    engine::Logger::AddReceiver([this](const std::string& text, const std::string&,
                                       engine::LogType) { logs.push_back(text); });
  }
  void TearDown() override {
    request.reset(); // its handler logs on destruction
    engine::Logger::Reset();
  }

  // A GET of `path` with a handler for the local file `name`, subscribed to record progress.
  std::shared_ptr<DownloadHandlerFileRange> Prepare(const std::string& path,
                                                    const std::string& name) {
    request = std::make_shared<WebRequest>(server.Url(path));
    // The two refer to each other: the handler gets the request so that it can set the Range
    // header, and the request then gets the handler that receives the body.
    auto handler = std::make_shared<DownloadHandlerFileRange>(dir.File(name), request);
    request->DownloadHandler(handler);
    handler->StartDownloadEvent += [this] { ++starts; };
    // The event carries the running total of this transfer, not the size of one chunk, so the last
    // entry is the number of bytes received.
    handler->DownloadedSizeUpdateEvent += [this](std::uint64_t bytes) { sizes.push_back(bytes); };
    return handler;
  }
  bool Run() {
    request->SendWebRequest();
    return player.StepUntil([&] { return request->IsDone(); }, 20000);
  }
  [[nodiscard]] bool Logged(const std::string& prefix) const {
    // rfind from position 0 can match at the start of the line alone, so a prefix is enough and a
    // varying tail does not matter.
    return std::any_of(logs.begin(), logs.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }

  testing_support::TempDir dir;
  TestServer server;
  engine::Player player;
  std::shared_ptr<WebRequest> request;
  std::vector<std::string> logs;
  std::vector<std::uint64_t> sizes;
  int starts = 0;
};

TEST_F(DownloadHandlerFileRangeTest, AsksForTheMissingBytesAndAppendsThem) {
  const std::string body = Pattern(3 * 1024 * 1024 + 17);
  testing_support::WriteFile(dir.Path() / "root" / "file.bin", body);
  server.ServeFolder(dir.Path() / "root");
  struct Case {
    const char* name;
    std::size_t local; // bytes of the body already on disk; npos: no file
  };
  const Case cases[] = {{"no local file", std::string::npos},
                        {"empty local file", 0},
                        {"partial local file", 1000},
                        {"all but one byte", body.size() - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size is part of the name, so each case works on a file of its own.
    const std::string name = std::string("local-") + std::to_string(c.local);
    if (c.local != std::string::npos) {
      testing_support::WriteFile(dir.Path() / name, body.substr(0, c.local));
    }
    // With 1000 bytes on disk the header is bytes=1000- and FileSize must be 3145745 - 1000 =
    // 3144745. A missing file counts as 0, like an empty one.
    const std::size_t had = c.local == std::string::npos ? 0 : c.local;
    sizes.clear();
    starts = 0;
    auto handler = Prepare("/file.bin", name);
    ASSERT_TRUE(engine::io::File::Exists(dir.File(name))) << "the file is created at once";
    EXPECT_EQ(request->GetRequestHeader("Range"), "bytes=" + std::to_string(had) + "-");
    EXPECT_TRUE(
        Logged("[Download] DownloadHandlerFileRange end LocalFileSize " + std::to_string(had)));
    ASSERT_TRUE(Run());
    EXPECT_EQ(request->Result(), RequestResult::Success) << request->Error();
    // 206 is expected for the missing and the empty file too, because bytes=0- is still a range
    // request.
    EXPECT_EQ(request->ResponseCode(), 206);
    EXPECT_EQ(handler->FileSize(), body.size() - had) << "the remainder, not the whole file";
    EXPECT_FLOAT_EQ(handler->DownloadProgress(), 1.0f);
    EXPECT_EQ(starts, 1);
    ASSERT_FALSE(sizes.empty());
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_EQ(sizes.back(), body.size() - had) << "progress counts this transfer's bytes only";
    EXPECT_EQ(Sha256::FileHashHex(dir.File(name)), Sha256::HashHex(body));
    EXPECT_EQ(handler->Speed(), 0.0f) << "completion cleans up the speed";
  }
}

TEST_F(DownloadHandlerFileRangeTest, TakesTheContentLengthFromTheHeader) {
  server.Get("/plain", TestServer::Respond(200, "abcdefgh"));
  // libcurl reads the leading digits of "6x"; the handler's own reading fails and keeps that.
  server.Get("/not-a-number", TestServer::BadContentLength("abcdef", "6x"));
  // A chunked answer has no Content-Length: FileSize stays 0, the start event is not raised, and
  // DownloadProgress has to give 0 instead of dividing by that size. The body is written all the
  // same.
  server.Get("/chunked", TestServer::Chunked("abcd"));
  struct Case {
    const char* path;
    std::uint64_t fileSize;
    bool parseFailureLogged;
    int starts;
    std::string body;
  };
  const Case cases[] = {{"/plain", 8, false, 1, "abcdefgh"},
                        {"/not-a-number", 6, true, 1, "abcdef"},
                        {"/chunked", 0, false, 0, "abcd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    logs.clear();
    starts = 0;
    // c refers into the array, so the pointer difference is the index of the case.
    const std::string name = std::string("len") + std::to_string(&c - cases);
    auto handler = Prepare(c.path, name);
    ASSERT_TRUE(Run());
    EXPECT_EQ(request->Result(), RequestResult::Success) << request->Error();
    EXPECT_EQ(handler->FileSize(), c.fileSize);
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(Logged("获取文件长度失败,contentLengthStr:6x,"), c.parseFailureLogged);
    EXPECT_FLOAT_EQ(handler->DownloadProgress(), c.fileSize == 0 ? 0.0f : 1.0f);
    EXPECT_EQ(testing_support::ReadFile(dir.Path() / name), c.body);
  }
}

TEST_F(DownloadHandlerFileRangeTest, RefusesTheBodyOfAnErrorAnswer) {
  const std::string local = Pattern(1000);
  struct Case {
    int status;
    const char* body;
  };
  const Case cases[] = {{400, "bad request"}, {404, "no such file here"}, {503, "busy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string path = "/status" + std::to_string(c.status);
    server.Get(path, TestServer::Respond(c.status, c.body));
    const std::string name = "error" + std::to_string(c.status);
    // The local part has to survive, since bytes of an error page would become part of the file
    // that a later run resumes.
    testing_support::WriteFile(dir.Path() / name, local);
    logs.clear();
    sizes.clear();
    auto handler = Prepare(path, name);
    ASSERT_TRUE(Run());
    EXPECT_EQ(request->Result(), RequestResult::ProtocolError);
    EXPECT_EQ(request->ResponseCode(), c.status);
    EXPECT_TRUE(sizes.empty());
    // The length is that of the refused piece. These bodies are a few bytes long and come in one
    // piece, so "bad request" gives 11.
    EXPECT_TRUE(Logged("[Download] ReceiveData return false: data: Byte[] length: " +
                       std::to_string(std::string(c.body).size()) +
                       " responseCode: " + std::to_string(c.status)));
    handler->ManualDispose();
    EXPECT_EQ(Sha256::FileHashHex(dir.File(name)), Sha256::HashHex(local))
        << "nothing of the error answer is appended";
  }
}

TEST_F(DownloadHandlerFileRangeTest, StartsOverWhenTheServerIgnoresTheRange) {
  const std::string body = Pattern(200000);
  server.Get("/whole", TestServer::Respond(200, body));
  testing_support::WriteFile(dir.Path() / "whole.bin", std::string(5000, 'x'));
  auto handler = Prepare("/whole", "whole.bin");
  // The range is asked for, but a 200 carries the body from byte 0. Appended to the 5000 old bytes
  // it would make a file of 205000.
  EXPECT_EQ(request->GetRequestHeader("Range"), "bytes=5000-");
  ASSERT_TRUE(Run());
  EXPECT_EQ(request->ResponseCode(), 200);
  EXPECT_EQ(Sha256::FileHashHex(dir.File("whole.bin")), Sha256::HashHex(body))
      << "no old bytes stay in front of the answer";
}

TEST_F(DownloadHandlerFileRangeTest, SamplesTheSpeedAtMostOncePerSecondOfGameTime) {
  const std::size_t half = 64 * 1024;
  const std::string body = Pattern(2 * half);
  // The test sets this flag while the server's thread polls it, hence atomic. Shared ownership
  // keeps it alive for a provider that is still running when the test function returns.
  auto open = std::make_shared<std::atomic<bool>>(false);
  server.Get("/slow", [this, body, open](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        body.size(), "application/octet-stream",
        [this, body, open](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // The second half is held back until the test opens the gate. Returning false cancels
          // the answer; without that way out, a test that failed before opening the gate would
          // leave this loop running.
          if (offset >= half) {
            while (!open->load()) {
              if (!server.Sleep(1ms)) {
                return false;
              }
            }
          }
          // No write crosses the halfway point, because the test waits for a running total of
          // exactly half.
          const std::size_t end = offset < half ? half : body.size();
          return sink.write(body.data() + offset, std::min(length, end - offset));
        });
  });
  float startTime = -1;
  struct Sample {
    float time;
    std::uint64_t bytes;
    float speed;
  };
  std::vector<Sample> samples;
  auto handler = Prepare("/slow", "slow.bin");
  // A raw pointer, because the lambda is stored in the handler's own event: a shared_ptr there
  // would make the handler own itself and keep it from being destroyed.
  DownloadHandlerFileRange* raw = handler.get();
  handler->StartDownloadEvent +=
      [&startTime] { startTime = static_cast<float>(engine::Time::GameTime()); };
  // Speed is read inside the event, so each sample pairs the byte total with the speed the handler
  // shows at that moment.
  handler->DownloadedSizeUpdateEvent += [&samples, raw](std::uint64_t bytes) {
    samples.push_back({static_cast<float>(engine::Time::GameTime()), bytes, raw->Speed()});
  };
  request->SendWebRequest();
  ASSERT_TRUE(player.StepUntil([&] { return !sizes.empty() && sizes.back() == half; }, 20000));
  for (const auto& s : samples) {
    EXPECT_EQ(s.speed, 0.0f) << "no sample within the first second";
  }
  // 90 steps of 1/60 s move game time on by 1.5 s while no data comes, so the next chunk falls
  // after the one-second mark.
  for (int i = 0; i < 90; ++i) {
    player.Step(1.0 / 60.0);
  }
  open->store(true);
  ASSERT_TRUE(player.StepUntil([&] { return request->IsDone(); }, 20000));
  ASSERT_EQ(request->Result(), RequestResult::Success) << request->Error();
  ASSERT_GE(startTime, 0.0f);
  // The first event at least one second after the start is where the handler takes its first speed
  // sample.
  const auto first = std::find_if(samples.begin(), samples.end(),
                                  [&](const Sample& s) { return s.time - startTime >= 1.0f; });
  ASSERT_NE(first, samples.end());
  const float bytesPerSecond = static_cast<float>(first->bytes) / (first->time - startTime);
  // The speed is the total so far over the time since the start, in units of 1024 bytes per
  // second, cut and not rounded to two decimals. 100000 bytes in 1.6 s are 62500 per second, or
  // 61.035, and give 61.03.
  EXPECT_FLOAT_EQ(first->speed, std::trunc(bytesPerSecond / 1024.0f * 100.0f) / 100.0f);
  EXPECT_GT(first->speed, 0.0f);
  for (auto later = first + 1; later != samples.end(); ++later) {
    if (later->time - first->time < 1.0f) {
      EXPECT_EQ(later->speed, first->speed) << "at most one sample per second";
    }
  }
  EXPECT_EQ(Sha256::FileHashHex(dir.File("slow.bin")), Sha256::HashHex(body));
}

TEST_F(DownloadHandlerFileRangeTest, CleansUpOnceAndKeepsNothingInMemory) {
  server.Get("/small", TestServer::Respond(200, "0123456789"));
  auto handler = Prepare("/small", "small.bin");
  ASSERT_TRUE(Run());
  EXPECT_TRUE(Logged("[Download] CompleteContent()"));
  // Drops the lines of the transfer, since the list below is compared in full and in order.
  logs.clear();
  EXPECT_TRUE(handler->Data().empty());
  EXPECT_TRUE(Logged("[Download] GetData()"));
  EXPECT_TRUE(handler->Text().empty());
  handler->ManualDispose();
  handler->Dispose();
  // Text adds no line of its own. ManualDispose and Dispose each run Clean, after completion has
  // already cleaned up, so Clean has to bear being repeated.
  const std::vector<std::string> expected = {"[Download] GetData()", "[Download] ManualDispose()",
                                             "[Download] Clean()", "[Download] Dispose()",
                                             "[Download] Clean()"};
  EXPECT_EQ(logs, expected);
  EXPECT_FALSE(handler->IsDisposed()) << "the class's own Dispose leaves the base's alone";
  logs.clear();
  // The destructor's line can appear only once no reference is left, so the request, which was
  // given the handler, is let go as well.
  request.reset();
  handler.reset();
  EXPECT_TRUE(Logged("[Download] ~DownloadHandlerFileRange()"));
  EXPECT_EQ(testing_support::ReadFile(dir.Path() / "small.bin"), "0123456789");
}

TEST_F(DownloadHandlerFileRangeTest, DisposingDuringTheTransferEndsIt) {
  const std::string body = Pattern(4 * 1024 * 1024);
  server.Get("/big", TestServer::Respond(200, body));
  auto handler = Prepare("/big", "big.bin");
  DownloadHandlerFileRange* raw = handler.get();
  // Disposes from within the first size event. Data that comes later is refused, which ends the
  // request with DataProcessingError and leaves a single entry in sizes.
  handler->DownloadedSizeUpdateEvent += [raw](std::uint64_t) { raw->Dispose(); };
  ASSERT_TRUE(Run());
  EXPECT_EQ(request->Result(), RequestResult::DataProcessingError);
  ASSERT_EQ(sizes.size(), 1u);
  // The file holds exactly the number of bytes that the one event reported, so the count is not
  // ahead of what was written.
  EXPECT_EQ(testing_support::ReadFile(dir.Path() / "big.bin"), body.substr(0, sizes[0]))
      << "what was written before stays";
}

TEST_F(DownloadHandlerFileRangeTest, FailsToOpenAFileInAMissingFolder) {
  // Built without Prepare, because the constructor itself is expected to throw.
  auto missing = std::make_shared<WebRequest>(server.Url("/x"));
  EXPECT_THROW(DownloadHandlerFileRange(dir.File("no/such/folder/file.bin"), missing),
               engine::IOError);
  // Opening the file comes before setting the header, so a failed construction leaves the request
  // as it was.
  EXPECT_FALSE(missing->GetRequestHeader("Range").has_value());
}

} // namespace
