/*
 * Drives the download manager through an engine player's frames against a local HTTP server and
 * checks what its callbacks report and what ends up on disk. The fixture creates the manager as a
 * component; requests go in through Download, frames are stepped by hand, and callbacks append to
 * the fixture's shared records, which the tests compare. Server handlers run on other threads, so
 * transfers are held back and released through atomic gates. Network reachability and the logger
 * are static state, so both are reset before and after each test.
 */
#include "Assets/Scripts/NewDownloadManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Assets/Scripts/NewDownloader.h"
#include "engine/content/type_registry.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/io/file.h"
#include "engine/io/sha256.h"
#include "engine/net/http_client.h"
#include "engine/net/network.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::io::File;
using engine::io::Sha256;
using engine::net::Network;
using engine::net::NetworkReachability;
using testing_support::TestServer;
using namespace std::chrono_literals;

// 151 is odd, so the first term runs through 256 values before repeating, and i / 997 shifts the
// sequence so that later blocks differ from earlier ones. Byte 997 with seed 0 is (150547 + 1) &
// 0xff = 20. Lost, repeated or swapped chunks therefore show up as a different hash.
std::string Pattern(std::size_t size, unsigned seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 151 + i / 997 + seed * 29) & 0xff);
  }
  return bytes;
}

using Gate = std::shared_ptr<std::atomic<bool>>;

// Shared because the test opens the gate while the handler's copies read it on a server thread,
// hence also the atomic. It starts closed.
Gate MakeGate() {
  return std::make_shared<std::atomic<bool>>(false);
}

// Sends the first `before` bytes of `body`, then, once `gate` opens, the bytes up to `cut` (after
// which it drops the connection). The server's stop cuts the wait short; it must outlive the
// handler.
TestServer::Handler Gated(const TestServer& server, std::string body, std::size_t before, Gate gate,
                          std::size_t cut = std::string::npos) {
  // The body is held once behind a shared pointer, since the handler and the content providers
  // made from it copy their captures.
  auto shared = std::make_shared<const std::string>(std::move(body));
  // The default npos is clamped to the body's size, which means no cut.
  cut = std::min(cut, shared->size());
  return [&server, shared, before, gate, cut](const httplib::Request&, httplib::Response& res) {
    // The full size is announced even when cut is smaller, so the client sees a transfer that ends
    // too early. With a body of 500000, before 1000 and cut 100000, the calls send 1000 bytes,
    // wait for the gate, send up to offset 100000 and then return false.
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [&server, shared, before, gate, cut](
                                 std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::size_t end = before;
                               if (offset >= before) {
                                 while (!gate->load()) {
                                   if (!server.Sleep(1ms)) {
                                     return false;
                                   }
                                 }
                                 end = cut;
                               }
                               if (offset >= end) {
                                 return false;
                               }
                               return sink.write(shared->data() + offset,
                                                 std::min(length, end - offset));
                             });
  };
}

// Answers the n-th request with the n-th handler; the last one answers all later requests.
TestServer::Handler InTurn(std::vector<TestServer::Handler> handlers) {
  // The counter is shared so that copies of the handler keep one count. The list must hold at
  // least one handler, because size() - 1 would wrap for an empty one. With two handlers, requests
  // 0, 1 and 2 get handlers 0, 1 and 1.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return
      [handlers = std::move(handlers), next](const httplib::Request& req, httplib::Response& res) {
        const std::size_t i = std::min(next->fetch_add(1), handlers.size() - 1);
        handlers[i](req, res);
      };
}

// Restores the working folder on scope exit.
struct WorkingFolder {
  // The member is initialised before the body switches folders, so it holds the old path. The
  // current path belongs to the whole process, so a changed one left behind would affect later
  // tests.
  explicit WorkingFolder(const std::filesystem::path& path)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingFolder() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

// Members are destroyed in reverse order: the player goes before the server, and the server before
// the temporary folder. The recording callbacks capture this, so they are valid for as long as the
// fixture is.
class NewDownloadManagerTest : public ::testing::Test {
protected:
  using Manager = NewDownloadManager;

  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    // Collects just errors and exceptions, so a test can require an exact count. The receiver
    // captures this, so TearDown resets the logger while the fixture still exists.
    engine::Logger::AddReceiver(
        [this](const std::string& text, const std::string&, engine::LogType type) {
          if (type == engine::LogType::Exception || type == engine::LogType::Error) {
            errors.push_back(text);
          }
        });
    Network::Reset();
    manager = engine::SceneObject::Create("downloads")->AddComponent<Manager>();
    // Creating the component is enough to register it as the instance; no frame has run yet.
    ASSERT_EQ(Manager::Instance(), manager);
  }
  void TearDown() override {
    Network::Reset();
    engine::Logger::Reset();
  }

  // Callbacks that record under `tag`, in one shared order.
  Manager::DownFinishCallback Finish(const std::string& tag) {
    // The path or URL is part of the entry, so one comparison covers the argument as well as the
    // order across tags.
    return [this, tag](const std::string& path) { events.push_back("finish " + tag + " " + path); };
  }
  Manager::DownExceptionCallback Fail(const std::string& tag) {
    return [this, tag](const std::string& url) { events.push_back("fail " + tag + " " + url); };
  }
  Manager::DownLengthCallback Length(const std::string& tag) {
    return [this, tag](std::int32_t done, std::int32_t total) {
      lengths[tag].emplace_back(done, total);
    };
  }
  Manager::DownProgressCallback Fraction(const std::string& tag) {
    return [this, tag](float value) { fractions[tag].push_back(value); };
  }
  // Every callback of `tag`.
  void Request(const std::string& path, const std::string& local, const std::string& tag) {
    // This is the long overload with length and fraction callbacks; the short one used elsewhere
    // takes finish, local path and failure.
    manager->Download(server.Url(path), Finish(tag), Length(tag), Fraction(tag), Fail(tag), local,
                      "");
  }

  [[nodiscard]] std::string Local(const std::string& name) const { return dir.File(name); }
  // One frame, then a short wait for network events.
  void Frame() {
    // The condition is constantly false, so the limit of 1 ends the loop after one step.
    player.StepUntil([] { return false; }, 1);
  }
  bool StepUntilEvents(std::size_t count) {
    // At least count, since one frame can deliver several callbacks; a test that must exclude
    // extra ones compares the list afterwards. The limit of 20000 steps turns a hang into a failed
    // assertion.
    return player.StepUntil([&] { return events.size() >= count; }, 20000);
  }
  [[nodiscard]] bool Has(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }

  testing_support::TempDir dir;
  TestServer server;
  engine::Player player;
  std::shared_ptr<Manager> manager;
  std::vector<std::string> events;
  std::map<std::string, std::vector<std::pair<std::int32_t, std::int32_t>>> lengths;
  std::map<std::string, std::vector<float>> fractions;
  std::vector<std::string> errors;
};

TEST_F(NewDownloadManagerTest, AnExistingLocalFileAnswersAtOnce) {
  testing_support::WriteFile(Local("there.bin"), "already here");
  Request("/there.bin", Local("there.bin"), "a");
  // No frame has run since the request, so the callbacks came from inside Download itself. The
  // pair 1 of 1 and the fraction 1.0 stand in for a real size, as the file has 12 bytes.
  ASSERT_EQ(events, std::vector<std::string>{"finish a " + Local("there.bin")});
  EXPECT_EQ(lengths["a"], (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}}));
  EXPECT_EQ(fractions["a"], std::vector<float>{1.0f});
  EXPECT_EQ(manager->DowningLoaderCount(), 0);
  Frame();
  EXPECT_EQ(manager->DowningLoaderCount(), 0);
  EXPECT_TRUE(server.RequestLog().empty());
  EXPECT_EQ(testing_support::ReadFile(Local("there.bin")), "already here");
}

TEST_F(NewDownloadManagerTest, AnEmptyLocalPathIsTheUrlTailFromAssetBundle) {
  const std::string body = Pattern(40000);
  server.Get("/cdn/AssetBundle/ui/b", TestServer::Respond(200, body));
  // The derived path is relative, so the working folder is moved into the temporary one. As a
  // local of the test it is restored before the fixture's folder object is destroyed.
  WorkingFolder folder(dir.Path());
  testing_support::WriteFile(dir.Path() / "AssetBundle" / "ui" / "a", "old");

  manager->Download(server.Url("/cdn/AssetBundle/ui/a"), Finish("a"), "", Fail("a"));
  EXPECT_EQ(events, std::vector<std::string>{"finish a AssetBundle/ui/a"});

  // The address has no AssetBundle part from which a local path could be cut, so the call throws
  // instead of making one up.
  EXPECT_THROW(manager->Download(server.Url("/cdn/ui/c"), Finish("c"), "", Fail("c")),
               engine::ArgumentError);

  manager->Download(server.Url("/cdn/AssetBundle/ui/b"), Finish("b"), "", Fail("b"));
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(events.back(), "finish b AssetBundle/ui/b");
  EXPECT_EQ(Sha256::FileHashHex((dir.Path() / "AssetBundle" / "ui" / "b").string()),
            Sha256::HashHex(body));
  EXPECT_EQ(server.RequestCount("/cdn/ui/c"), 0u) << "nothing was queued for the bad request";
}

TEST_F(NewDownloadManagerTest, SixRequestsRunFiveAtOnce) {
  std::vector<std::string> bodies;
  std::vector<Gate> gates;
  for (int i = 0; i < 6; ++i) {
    // Sizes and seeds differ (300000 with seed 0, 301000 with seed 1, and so on), so a body
    // written to the wrong file fails its hash.
    bodies.push_back(Pattern(300000 + static_cast<std::size_t>(i) * 1000, i));
    gates.push_back(MakeGate());
    // With before at 0 no body byte leaves until the gate opens, which keeps the downloads running
    // as long as the test needs.
    server.Get("/f" + std::to_string(i), Gated(server, bodies.back(), 0, gates.back()));
    Request("/f" + std::to_string(i), Local("f" + std::to_string(i)), "f" + std::to_string(i));
  }
  EXPECT_EQ(manager->DowningLoaderCount(), 0) << "requests only queue";
  Frame();
  EXPECT_EQ(manager->DowningLoaderCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(File::Exists(Local("f" + std::to_string(i)) + ".temp")) << i;
  }
  EXPECT_FALSE(File::Exists(Local("f5.temp"))) << "the sixth waits without a file";

  gates[0]->store(true);
  const std::string finished = "finish f0 " + Local("f0");
  int frames = 0;
  // The count must stay at 5 in each frame: a finished download that gave up its place without a
  // successor in the same frame would show as 4.
  while (!Has(finished) && frames++ < 20000) {
    Frame();
    ASSERT_EQ(manager->DowningLoaderCount(), 5);
  }
  ASSERT_TRUE(Has(finished));
  // The first is retired by the next frame's check at the latest, and its place goes to the sixth
  // in that same frame.
  if (!File::Exists(Local("f5.temp"))) {
    Frame();
  }
  EXPECT_TRUE(File::Exists(Local("f5.temp")));
  EXPECT_EQ(manager->DowningLoaderCount(), 5);

  for (const auto& gate : gates) {
    gate->store(true);
  }
  ASSERT_TRUE(StepUntilEvents(6));
  // The finish callback runs before the manager drops the download from its count, so one more
  // frame may be needed to reach zero.
  Frame();
  EXPECT_EQ(manager->DowningLoaderCount(), 0);
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i);
    EXPECT_TRUE(Has("finish " + name + " " + Local(name)));
    EXPECT_EQ(Sha256::FileHashHex(Local(name)), Sha256::HashHex(bodies[i])) << name;
    EXPECT_FALSE(File::Exists(Local(name) + ".temp"));
    EXPECT_EQ(server.RequestCount("/" + name), 1u);
  }
}

// The second requester names another file, yet it is told the first one's path, since there is a
// single transfer and a single file.
TEST_F(NewDownloadManagerTest, TwoRequestersOfOneUrlShareOneDownload) {
  const std::string body = Pattern(500000);
  struct Case {
    const char* path;
    bool succeeds;
    bool secondJoinsWhileRunning; // else both requests come while it waits
  };
  const Case cases[] = {{"/ok", true, false},
                        {"/ok-running", true, true},
                        {"/dropped", false, false},
                        {"/dropped-running", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    events.clear();
    auto gate = MakeGate();
    // On failure the cut at 100000 of 500000 bytes breaks the transfer. Until the gate opens, at
    // most 1000 bytes are sent, so the first download is still unfinished when the second request
    // joins it.
    server.Get(c.path, Gated(server, body, 1000, gate, c.succeeds ? body.size() : 100000));
    const std::string first = Local(std::string("first") + (c.path + 1));
    const std::string second = Local(std::string("second") + (c.path + 1));
    Request(c.path, first, "A");
    if (c.secondJoinsWhileRunning) {
      Frame();
      ASSERT_EQ(manager->DowningLoaderCount(), 1);
    }
    Request(c.path, second, "B");
    gate->store(true);
    ASSERT_TRUE(StepUntilEvents(2));
    Frame();
    const std::string url = server.Url(c.path);
    const std::vector<std::string> expected =
        c.succeeds ? std::vector<std::string>{"finish A " + first, "finish B " + first}
                   : std::vector<std::string>{"fail A " + url, "fail B " + url};
    EXPECT_EQ(events, expected) << "every requester, in request order, with the first's path";
    EXPECT_EQ(server.RequestCount(c.path), 1u);
    EXPECT_FALSE(File::Exists(second));
    EXPECT_FALSE(File::Exists(first + ".temp"));
    if (c.succeeds) {
      EXPECT_EQ(Sha256::FileHashHex(first), Sha256::HashHex(body));
    } else {
      EXPECT_FALSE(File::Exists(first));
    }
    EXPECT_EQ(manager->DowningLoaderCount(), 0);
  }
}

TEST_F(NewDownloadManagerTest, ARequestAfterTheFileIsInPlaceIsNotLost) {
  const std::string body = Pattern(70000);
  server.Get("/again", TestServer::Respond(200, body));
  // Asked from the finish callback: the download is complete but not yet retired.
  manager->Download(
      server.Url("/again"),
      [this](const std::string& path) {
        events.push_back("finish A " + path);
        // The request is made while the finished download of the same URL is still listed.
        // Attached to it, B would wait for a callback that has already been given out, so a
        // separate download has to start.
        Request("/again", Local("copy"), "B");
      },
      Local("original"), Fail("A"));
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(events, (std::vector<std::string>{"finish A " + Local("original"),
                                              "finish B " + Local("copy")}));
  EXPECT_EQ(Sha256::FileHashHex(Local("copy")), Sha256::HashHex(body));
  Frame();
  EXPECT_EQ(manager->DowningLoaderCount(), 0);
}

TEST_F(NewDownloadManagerTest, AnErrorAnswerIsNeverTheFile) {
  struct Case {
    int status;
    const char* body;
  };
  // One 404 has a body and the other has none, so the outcome rests on the status and not on
  // whether bytes arrived.
  const Case cases[] = {{404, "not found, but a body"}, {500, "server trouble"}, {404, ""}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " \"" + c.body + "\"");
    const std::string path = "/error" + std::to_string(index);
    // The index is raised here, after the path has used it, so path and file share a number and no
    // case meets another's file or route.
    const std::string local = Local("error" + std::to_string(index++));
    server.Get(path, TestServer::Respond(c.status, c.body));
    events.clear();
    Request(path, local, "e");
    ASSERT_TRUE(StepUntilEvents(1));
    Frame();
    EXPECT_EQ(events, std::vector<std::string>{"fail e " + server.Url(path)});
    EXPECT_FALSE(File::Exists(local)) << "the error body is not moved into place";
    EXPECT_FALSE(File::Exists(local + ".temp")) << "the failure path leaves no file";
    EXPECT_EQ(manager->DowningLoaderCount(), 0);
  }
}

TEST_F(NewDownloadManagerTest, OnlyAWholeAnswerBecomesTheFile) {
  const std::string body = Pattern(30000);
  struct Case {
    const char* name;
    TestServer::Handler answer;
    bool finished; // else the failure path
  };
  // Of these answers just the 200 succeeds. The 206 case is the sharpest: its range 0-29999 of
  // 30000 carries the complete body and is still refused.
  const Case cases[] = {
      {"200", TestServer::Respond(200, body), true},
      {"204", TestServer::Respond(204, ""), false},
      {"206 of the whole file",
       TestServer::RespondWith(206, body, {{"Content-Range", "bytes 0-29999/30000"}}), false},
      {"201 with a body", TestServer::Respond(201, body), false},
      {"302 without a Location", TestServer::Respond(302, "moved, but not saying where"), false},
      {"304", TestServer::Respond(304, ""), false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/answer" + std::to_string(index);
    const std::string local = Local("answer" + std::to_string(index++));
    server.Get(path, c.answer);
    events.clear();
    Request(path, local, "x");
    ASSERT_TRUE(StepUntilEvents(1));
    Frame();
    if (c.finished) {
      EXPECT_EQ(events, std::vector<std::string>{"finish x " + local});
      ASSERT_TRUE(File::Exists(local));
      EXPECT_EQ(Sha256::FileHashHex(local), Sha256::HashHex(body));
    } else {
      EXPECT_EQ(events, std::vector<std::string>{"fail x " + server.Url(path)});
      EXPECT_FALSE(File::Exists(local)) << "the answer is not moved into place";
    }
    EXPECT_FALSE(File::Exists(local + ".temp")) << "no temporary file is left";
    EXPECT_EQ(manager->DowningLoaderCount(), 0);
  }
}

TEST_F(NewDownloadManagerTest, ADroppedTransferFailsAndCanBeRequestedAgain) {
  const std::string body = Pattern(800000);
  server.Get("/flaky",
             InTurn({TestServer::DropAfter(body, 300000), TestServer::Respond(200, body)}));
  Request("/flaky", Local("flaky"), "1");
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(events[0], "fail 1 " + server.Url("/flaky"));
  EXPECT_FALSE(File::Exists(Local("flaky.temp")));
  EXPECT_FALSE(File::Exists(Local("flaky")));

  // No frame lies between the failure and this request, so the failed download must not absorb it.
  Request("/flaky", Local("flaky"), "2");
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(events[1], "finish 2 " + Local("flaky"));
  EXPECT_EQ(Sha256::FileHashHex(Local("flaky")), Sha256::HashHex(body));
  ASSERT_FALSE(lengths["2"].empty());
  // The last report is 800000 of 800000: the second attempt counts from the start and does not
  // build on the 300000 bytes of the first.
  EXPECT_EQ(lengths["2"].back(), std::make_pair(static_cast<std::int32_t>(body.size()),
                                                static_cast<std::int32_t>(body.size())));
}

TEST_F(NewDownloadManagerTest, ARetryFromTheFailureCallbackStartsAfresh) {
  const std::string body = Pattern(90000);
  server.Get("/retry",
             InTurn({TestServer::Respond(503, "try later"), TestServer::Respond(200, body)}));
  const std::string url = server.Url("/retry");
  // The callback asks for the same URL and file while the manager is still handling the failure.
  // The new request must get a transfer of its own, which the count of 2 below confirms.
  manager->Download(url, Finish("first"), Local("retry"), [this, url](const std::string& failed) {
    events.push_back("fail first " + failed);
    manager->Download(url, Finish("retry"), Local("retry"), Fail("retry"));
  });
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(events,
            (std::vector<std::string>{"fail first " + url, "finish retry " + Local("retry")}));
  EXPECT_EQ(server.RequestCount("/retry"), 2u);
  EXPECT_EQ(Sha256::FileHashHex(Local("retry")), Sha256::HashHex(body));
}

TEST_F(NewDownloadManagerTest, ReportsLengthAndFractionPerChunk) {
  server.Get("/plain", TestServer::Respond(200, Pattern(200000)));
  server.Get("/not-a-number", TestServer::BadContentLength("abcdef", "6x"));
  server.Get("/chunked", TestServer::Chunked("abcd"));
  struct Case {
    const char* path;
    std::int32_t size;
    std::int32_t total; // what the length callbacks receive as the total
  };
  // A Content-Length of 6x still yields a total of 6. A chunked answer has no length, so the total
  // is 0 and the last fraction is 4 / 0, which in floating point is positive infinity.
  const Case cases[] = {{"/plain", 200000, 200000}, {"/not-a-number", 6, 6}, {"/chunked", 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string tag = c.path;
    events.clear();
    Request(c.path, Local("len" + tag.substr(1)), tag);
    ASSERT_TRUE(StepUntilEvents(1));
    ASSERT_EQ(events[0], "finish " + tag + " " + Local("len" + tag.substr(1)));
    const auto& seen = lengths[tag];
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, c.size);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].second, c.total);
      if (i > 0) {
        EXPECT_GT(seen[i].first, seen[i - 1].first);
      }
    }
    ASSERT_EQ(fractions[tag].size(), seen.size());
    if (c.total == 0) {
      EXPECT_TRUE(std::isinf(fractions[tag].back()) && fractions[tag].back() > 0);
    } else {
      EXPECT_FLOAT_EQ(fractions[tag].back(), 1.0f);
    }
  }
}

TEST_F(NewDownloadManagerTest, WaitingDownloadsStayQueuedWhileTheNetworkIsLost) {
  const std::string body = Pattern(100000);
  auto gate = MakeGate();
  server.Get("/running", Gated(server, body, 1000, gate));
  server.Get("/waiting", TestServer::Respond(200, body));
  // Starts from a reachable network, because the manager reacts to a change: not reachable from
  // the outset would equal its initial value and pass.
  Network::Reachability(NetworkReachability::ReachableViaLocalAreaNetwork);
  Request("/running", Local("running"), "r");
  Frame();
  ASSERT_EQ(manager->DowningLoaderCount(), 1);

  Network::Reachability(NetworkReachability::NotReachable);
  Request("/waiting", Local("waiting"), "w");
  // One of five places is taken, so there is room and the manager asks about the network; it finds
  // it gone and lowers the limit from 5 to 0.
  for (int i = 0; i < 30; ++i) {
    Frame();
  }
  EXPECT_EQ(manager->MaxDownloaderCount, 0) << "the gate saw the network go";
  EXPECT_EQ(server.RequestCount("/waiting"), 0u);
  gate->store(true);
  ASSERT_TRUE(StepUntilEvents(1)) << "a running download goes on and is checked";
  EXPECT_EQ(events[0], "finish r " + Local("running"));
  // With the limit at 0, the place freed by the finished download does not count as room, so
  // further frames start nothing.
  for (int i = 0; i < 30; ++i) {
    Frame();
  }
  EXPECT_EQ(manager->DowningLoaderCount(), 0);
  EXPECT_EQ(server.RequestCount("/waiting"), 0u) << "nothing raises the count by itself";

  // The return of the network goes unnoticed: 0 running downloads are not fewer than a limit of 0,
  // so the check is skipped until something raises the limit.
  Network::Reachability(NetworkReachability::ReachableViaCarrierDataNetwork);
  for (int i = 0; i < 5; ++i) {
    Frame();
  }
  EXPECT_EQ(server.RequestCount("/waiting"), 0u) << "the gate is only asked while there is room";
  // Raising the limit by hand makes room again, so the check is asked, passes, and the queued
  // request starts.
  manager->MaxDownloaderCount = 5;
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(events[1], "finish w " + Local("waiting"));
  EXPECT_EQ(manager->MaxDownloaderCount, 5);
  EXPECT_EQ(Sha256::FileHashHex(Local("waiting")), Sha256::HashHex(body));
  EXPECT_EQ(Sha256::FileHashHex(Local("running")), Sha256::HashHex(body));
}

TEST_F(NewDownloadManagerTest, NoNetworkFromTheStartStillLetsDownloadsStart) {
  Network::Reachability(NetworkReachability::NotReachable);
  server.Get("/x", TestServer::Respond(200, "payload"));
  Request("/x", Local("x"), "x");
  Frame();
  EXPECT_EQ(manager->MaxDownloaderCount, 5) << "not reachable equals the initial value: it passes";
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(server.RequestCount("/x"), 1u);
}

TEST_F(NewDownloadManagerTest, StopDownloadOfARunningUrlCallsNothing) {
  const std::string body = Pattern(600000);
  // The first answer sends 5000 bytes and then stalls, so the download stays active until it is
  // stopped; the second request gets a complete answer.
  server.Get("/stall", InTurn({server.StallAfter(body, 5000), TestServer::Respond(200, body)}));
  Request("/stall", Local("stall"), "s");
  // Waits until the 5000 bytes are on disk, so that the size compared after the stop is known.
  ASSERT_TRUE(player.StepUntil(
      [&] {
        return File::Exists(Local("stall.temp")) && File::Length(Local("stall.temp")) == 5000;
      },
      20000));
  ASSERT_EQ(manager->DowningLoaderCount(), 1);
  manager->StopDownload(server.Url("/stall"));
  EXPECT_EQ(manager->DowningLoaderCount(), 0) << "at once";
  manager->StopDownload(server.Url("/unknown")); // changes nothing
  for (int i = 0; i < 10; ++i) {
    Frame();
  }
  EXPECT_TRUE(events.empty());
  // The HTTP client must have let go of the request too, since dropping it from the manager alone
  // would leave the transfer open.
  EXPECT_EQ(player.Service<engine::net::HttpClient>().ActiveCount(), 0);
  EXPECT_EQ(File::Length(Local("stall.temp")), 5000) << "the partial temporary file stays";

  // If the new start appended to the 5000 bytes left behind, the file would be 605000 bytes long
  // and the hash would differ.
  Request("/stall", Local("stall"), "again");
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(events[0], "finish again " + Local("stall"));
  EXPECT_EQ(Sha256::FileHashHex(Local("stall")), Sha256::HashHex(body))
      << "the new start deleted the old temporary file";
  EXPECT_TRUE(lengths["s"].size() >= 1u);
}

TEST_F(NewDownloadManagerTest, AForgottenWaitingDownloadNeverRuns) {
  const std::string body = Pattern(150000);
  server.Get("/queued", TestServer::Respond(200, body));
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "Release" : "StopDownload");
    events.clear();
    // Each round needs its own file name: the file left by the first round would answer the second
    // round's request at once, without a download.
    const std::string local = Local(release ? "released" : "stopped");
    manager->MaxDownloaderCount = 0; // keeps requests waiting
    Request("/queued", local, "old");
    if (release) {
      manager->Release();
    } else {
      manager->StopDownload(server.Url("/queued"));
    }
    // This is the URL of the forgotten request. Were the old entry still known, this one would
    // join it and the old callback would be called as well.
    Request("/queued", local, "new");
    const std::size_t before = server.RequestCount("/queued");
    manager->MaxDownloaderCount = 5;
    Frame();
    EXPECT_EQ(manager->DowningLoaderCount(), 1) << "only the newer download runs";
    ASSERT_TRUE(StepUntilEvents(1));
    Frame();
    EXPECT_EQ(events, std::vector<std::string>{"finish new " + local});
    EXPECT_EQ(server.RequestCount("/queued"), before + 1);
    EXPECT_EQ(Sha256::FileHashHex(local), Sha256::HashHex(body));
  }
}

TEST_F(NewDownloadManagerTest, AThrowingFailureCallbackDoesNotBreakTheFrame) {
  server.Get("/bad1", TestServer::Respond(404, "gone"));
  server.Get("/bad2", TestServer::Respond(404, "gone too"));
  server.Get("/good", TestServer::Respond(200, "fine"));
  int thrown = 0;
  // The first of two requesters of one URL throws, to show that the error stops neither the second
  // requester nor the other failing download.
  manager->Download(server.Url("/bad1"), Finish("1"), Local("bad1"), [&thrown](const std::string&) {
    ++thrown;
    throw std::runtime_error("failure callback broke");
  });
  manager->Download(server.Url("/bad1"), Finish("1b"), Local("bad1b"), Fail("1b"));
  manager->Download(server.Url("/bad2"), Finish("2"), Local("bad2"), Fail("2"));
  ASSERT_TRUE(StepUntilEvents(2));
  for (int i = 0; i < 5; ++i) {
    Frame();
  }
  EXPECT_EQ(thrown, 1) << "retired once, never checked again";
  EXPECT_TRUE(Has("fail 1b " + server.Url("/bad1"))) << "the next requester still hears";
  EXPECT_TRUE(Has("fail 2 " + server.Url("/bad2")));
  EXPECT_EQ(manager->DowningLoaderCount(), 0);
  // Exactly one log entry, although three failure callbacks ran: the failed downloads themselves
  // are not logged as errors.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("failure callback broke"), std::string::npos);

  manager->Download(server.Url("/good"), Finish("g"), Local("good"), Fail("g"));
  ASSERT_TRUE(StepUntilEvents(3));
  EXPECT_EQ(events.back(), "finish g " + Local("good"));
}

TEST_F(NewDownloadManagerTest, ThrowingProgressAndFinishCallbacksAreReported) {
  const std::string body = Pattern(50000);
  server.Get("/p", TestServer::Respond(200, body));
  server.Get("/f", TestServer::Respond(200, body));
  // An exception from the length callback ends the transfer as a failure: the failure callback
  // runs, and neither the file nor its temporary one remains.
  manager->Download(
      server.Url("/p"), Finish("p"),
      [](std::int32_t, std::int32_t) { throw std::logic_error("len"); },
      Manager::DownProgressCallback(), Fail("p"), Local("p"), "");
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(events[0], "fail p " + server.Url("/p"));
  EXPECT_FALSE(File::Exists(Local("p")));
  EXPECT_FALSE(File::Exists(Local("p.temp")));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("Download progress callback failed!! Error: len Url: " +
                           server.Url("/p") + " LocalPath: " + Local("p")),
            std::string::npos)
      << errors[0];

  // Cleared so that errors[0] is the next message; the wait below also depends on the list being
  // empty.
  errors.clear();
  // An exception from the finish callback comes when the file is already in place, so it is logged
  // and the file stays.
  manager->Download(
      server.Url("/f"), [](const std::string&) { throw std::logic_error("done"); }, Local("f"),
      Manager::DownExceptionCallback());
  ASSERT_TRUE(player.StepUntil([&] { return !errors.empty(); }, 20000));
  EXPECT_NE(errors[0].find("Download callback failed!! Error: done Url: " + server.Url("/f") +
                           " LocalPath: " + Local("f")),
            std::string::npos)
      << errors[0];
  EXPECT_EQ(Sha256::FileHashHex(Local("f")), Sha256::HashHex(body)) << "the file is in place";
  Frame();
  EXPECT_EQ(manager->DowningLoaderCount(), 0);
}

TEST_F(NewDownloadManagerTest, ContentCanPlaceTheManager) {
  const auto type = engine::content::TypeRegistry::Find("NewDownloadManager");
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->FindField("MaxDownloaderCount"), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<Manager>(type->Create()), nullptr);
}

TEST_F(NewDownloadManagerTest, ASecondComponentEmptiesTheRegisteredOne) {
  const std::string body = Pattern(100000);
  server.Get("/long", server.StallAfter(body, 100));
  Request("/long", Local("long"), "l");
  Frame();
  ASSERT_EQ(manager->DowningLoaderCount(), 1);

  // The registration stays with the first component, yet creating the second clears the first
  // one's downloads, so a running transfer ends without a callback.
  auto second = engine::SceneObject::Create("more downloads")->AddComponent<Manager>();
  EXPECT_EQ(Manager::Instance(), manager);
  EXPECT_EQ(manager->DowningLoaderCount(), 0) << "emptied by the new component's creation";
  for (int i = 0; i < 5; ++i) {
    Frame(); // neither component's step fails
  }
  EXPECT_EQ(player.Service<engine::net::HttpClient>().ActiveCount(), 0) << "stopped, not orphaned";
  EXPECT_TRUE(events.empty());

  // The fixture's pointer keeps the destroyed component in memory, so the null instance comes from
  // its being destroyed and not from freed memory. The second component does not move up; the next
  // one created takes the place.
  engine::Destroy(manager->Owner());
  Frame();
  EXPECT_EQ(Manager::Instance(), nullptr) << "a destroyed component is not handed out";
  auto third = engine::SceneObject::Create("downloads again")->AddComponent<Manager>();
  EXPECT_EQ(Manager::Instance(), third);
}

} // namespace
