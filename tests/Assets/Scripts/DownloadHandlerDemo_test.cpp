/*
 * Runs DownloadHandlerDemo's resumable download against a test HTTP server and checks the file it
 * leaves, the lines it logs and the callbacks it makes. The fixture starts the routine on a host
 * object and steps a player until the routine ends, while log lines, exceptions, progress counts
 * and success results are recorded. Start clears the callback records, but log lines pile up until
 * a test clears them. Two tables pair server answers with local files; the other tests cover a
 * dropped connection, absent callbacks, a stopped routine and a path that cannot be opened.
 */
#include "Assets/Scripts/DownloadHandlerDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/io/file.h"
#include "engine/io/file_stream.h"
#include "engine/io/sha256.h"
#include "engine/net/http_client.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::io::Sha256;
using testing_support::TestServer;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // 193 is odd, so i * 193 alone would repeat every 256 bytes. The i / 2039 term shifts the
    // pattern along the file, so a block written twice or in the wrong place changes the hash.
    bytes[i] = static_cast<char>((i * 193 + i / 2039) & 0xff);
  }
  return bytes;
}

// Adds nothing of its own; it gives the tests a Behaviour to start routines on.
struct Host : engine::Behaviour {};

// Whether no stream holds the file open: an open stream's shared lock refuses an exclusive one.
bool IsClosed(const std::string& path) {
  try {
    engine::io::FileStream probe(path, engine::io::FileMode::Open, engine::io::FileAccess::Read,
                                 engine::io::FileShare::None);
    return true;
  } catch (const engine::IOError&) {
    // Any IOError lands here, whatever its cause, so the answer means something only for a file
    // that exists.
    return false;
  }
}

class DownloadHandlerDemoTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    // The receiver captures the fixture and must not be called after it is gone, which is why
    // TearDown resets the logger. Every type other than Exception goes to logs, errors and
    // warnings included.
    engine::Logger::AddReceiver(
        [this](const std::string& text, const std::string&, engine::LogType type) {
          (type == engine::LogType::Exception ? exceptions : logs).push_back(text);
        });
    // The download is given a bare name and resolves it against this path, so the path has to be
    // set, and its folder made, before Start.
    engine::Application::PersistentDataPath((dir.Path() / "data").string());
    std::filesystem::create_directories(dir.Path() / "data");
    host = engine::SceneObject::Create("host")->AddComponent<Host>();
  }
  void TearDown() override {
    engine::Application::Reset();
    engine::Logger::Reset();
  }

  [[nodiscard]] std::string Local(const std::string& name) const {
    return (dir.Path() / "data" / name).string();
  }
  // Starts the routine for `path` into `name`, recording its callbacks.
  engine::RoutineHandle Start(const std::string& path, const std::string& name) {
    successes.clear();
    progress.clear();
    const std::string local = Local(name);
    return host->StartRoutine(DownloadHandlerDemo::DownloadPatchSupportResume(
        server.Url(path), name, [this](std::uint64_t bytes) { progress.push_back(bytes); },
        [this, local](bool ok) {
          successes.push_back(ok);
          // Probed inside the callback, because after the routine has ended the file is closed in
          // every case and the probe would no longer tell when that happened.
          closedAtSuccess = IsClosed(local);
        }));
  }
  bool RunToEnd(const engine::RoutineHandle& routine) {
    // Callers assert on the result, so a routine still running at the limit fails the test instead
    // of hanging it.
    return player.StepUntil([&] { return !routine.IsRunning(); }, 20000);
  }
  [[nodiscard]] bool Logged(const std::string& line) const {
    // Compares whole lines, so an expected text has to match from its first character to its last.
    return std::find(logs.begin(), logs.end(), line) != logs.end();
  }
  [[nodiscard]] int ActiveRequests() {
    return player.Service<engine::net::HttpClient>().ActiveCount();
  }

  // Declared first and therefore destroyed last, after the server that may be serving files from
  // it.
  testing_support::TempDir dir;
  TestServer server;
  engine::Player player;
  std::shared_ptr<Host> host;
  std::vector<std::string> logs;
  std::vector<std::string> exceptions;
  std::vector<bool> successes;
  std::vector<std::uint64_t> progress;
  // Written by the success callback alone. Start does not reset it, so it means something only
  // once successes has an entry.
  bool closedAtSuccess = false;
};

TEST_F(DownloadHandlerDemoTest, ReducesEachOutcomeToOneResult) {
  const std::string body = Pattern(2 * 1024 * 1024 + 333);
  testing_support::WriteFile(dir.Path() / "root" / "file.bin", body);
  server.ServeFolder(dir.Path() / "root");
  server.Get("/missing", TestServer::Respond(404, "no such archive"));
  server.Get("/broken", TestServer::Respond(500, "server trouble"));
  server.Get("/whole", TestServer::Respond(200, body));
  server.Get("/not-a-number", TestServer::BadContentLength("abcdef", "6x"));
  const std::string garbage(1000, 'g');
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::string> local; // what the file holds before; nullopt: no file
    bool success;
    std::string after;
    std::optional<bool> closedAtSuccess; // nullopt: not checked
    const char* logged;
  };
  // A complete file asks for bytes from its own end; the 416 this brings counts as success and
  // leaves the file alone. The 404 and 500 cases report failure while the file is still open,
  // hence false for closedAtSuccess. /whole answers the range request with 200, so the 1000
  // garbage bytes must be replaced and not extended.
  const Case cases[] = {
      {"new file", "/file.bin", std::nullopt, true, body, true, "下载成功"},
      {"partial file resumed", "/file.bin", body.substr(0, 1000), true, body, true, "下载成功"},
      {"complete file answered 416", "/file.bin", body, true, body, std::nullopt,
       "这里表示没有下载"},
      {"404 with a body", "/missing", body.substr(0, 1000), false, body.substr(0, 1000), false,
       "[Download] isHttpError true: 404"},
      {"500 with a body", "/broken", body.substr(0, 1000), false, body.substr(0, 1000), false,
       "[Download] isHttpError true: 500"},
      {"range ignored by the server", "/whole", garbage, true, body, true, "下载成功"},
      {"content length not a number", "/not-a-number", std::nullopt, true, "abcdef", true,
       "下载成功"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name per case keeps one case's result from being resumed by the next.
    const std::string name = "Game" + std::to_string(index++) + ".zip";
    if (c.local) {
      testing_support::WriteFile(Local(name), *c.local);
    }
    const std::size_t had = c.local ? c.local->size() : 0;
    logs.clear();
    auto routine = Start(c.path, name);
    // No player step has run yet: StartRoutine itself carries the routine as far as sending the
    // request.
    EXPECT_TRUE(Logged("[Download] SendWebRequest start"));
    ASSERT_TRUE(RunToEnd(routine));
    ASSERT_EQ(successes.size(), 1u) << "Success runs exactly once";
    EXPECT_EQ(successes[0], c.success);
    if (c.closedAtSuccess) {
      EXPECT_EQ(closedAtSuccess, *c.closedAtSuccess);
    }
    EXPECT_TRUE(IsClosed(Local(name))) << "closed by the routine's end";
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_EQ(Sha256::FileHashHex(Local(name)), Sha256::HashHex(c.after));
    // Restricted to /file.bin cases that add bytes, since /whole replaces the old content and
    // sends its full size again. The partial file, for example, ends at 2097485 - 1000 = 2096485.
    if (c.success && c.after.size() > had && std::string(c.path) == "/file.bin") {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), body.size() - had) << "only the new bytes are counted";
    }
    if (!c.success) {
      EXPECT_TRUE(progress.empty());
    }
    EXPECT_EQ(ActiveRequests(), 0);
  }
  EXPECT_TRUE(exceptions.empty());
  const auto requests = server.RequestLog();
  // One request per case means nothing is retried, and it makes requests[i] belong to cases[i]
  // below.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].range, "bytes=0-");
  EXPECT_EQ(requests[1].range, "bytes=1000-");
  EXPECT_EQ(requests[2].range, "bytes=" + std::to_string(body.size()) + "-");
}

TEST_F(DownloadHandlerDemoTest, OnlyTheAnswerAskedForReachesTheFile) {
  const std::string body = Pattern(5000);
  const std::string part = body.substr(0, 1000);
  testing_support::WriteFile(dir.Path() / "root" / "file.bin", body);
  server.ServeFolder(dir.Path() / "root");
  // Sends bytes 0 to 1999 although byte 1000 was asked for. Appended to the local part, they would
  // put the first 1000 bytes into the file twice.
  server.Get("/elsewhere", TestServer::RespondWith(206, body.substr(0, 2000),
                                                   {{"Content-Range", "bytes 0-1999/5000"}}));
  // The body is the right remainder, but without a Content-Range nothing confirms where it starts,
  // so it must be turned down.
  server.Get("/no-range", TestServer::Respond(206, body.substr(1000)));
  server.Get("/whole", TestServer::Respond(200, body));
  server.Get("/no-content", TestServer::Respond(204, ""));
  server.Get("/created", TestServer::Respond(201, body.substr(1000)));
  server.Get("/multi-status", TestServer::Respond(207, body.substr(1000)));
  server.Get("/moved", TestServer::Respond(302, "moved, but not saying where"));
  server.Get("/not-modified", TestServer::Respond(304, ""));
  server.Get("/shorter", TestServer::RespondWith(416, "", {{"Content-Range", "bytes */5000"}}));
  server.Get("/unsatisfiable", TestServer::Respond(416, "no such range"));
  server.Get("/missing", TestServer::Respond(404, "no such archive"));
  // Builds the expected log line. Byte 1000 can be fixed in the text because each case that uses
  // it starts from the 1000-byte part.
  const auto notAsked = [](int status, const std::string& range) {
    return "[Download] Not the answer asked for (status " + std::to_string(status) +
           ", Content-Range \"" + range + "\", asked from byte 1000): the file is left as it was";
  };
  struct Case {
    const char* name;
    const char* path;
    std::string local; // the file before
    bool success;
    std::string after; // the file after, byte for byte
    std::string logged;
  };
  // For a 416 the total in Content-Range decides: 5000 equals the local 5000 and means complete,
  // while 5004 local bytes or 1000 local bytes mean failure. With no Content-Range there is
  // nothing to compare, and the 416 counts as complete. Of the answers with a body, 206 from the
  // right byte and 200 are the two that may change the file.
  const Case cases[] = {
      {"206 from the local size", "/file.bin", part, true, body, "下载成功"},
      {"206 from another byte", "/elsewhere", part, false, part,
       notAsked(206, "bytes 0-1999/5000")},
      {"206 without Content-Range", "/no-range", part, false, part, notAsked(206, "")},
      {"200 with the whole file", "/whole", part, true, body, "下载成功"},
      {"204", "/no-content", part, false, part, notAsked(204, "")},
      {"201 with a body", "/created", part, false, part, notAsked(201, "")},
      {"207 with a body", "/multi-status", part, false, part, notAsked(207, "")},
      {"302 without a Location", "/moved", part, false, part, notAsked(302, "")},
      {"304", "/not-modified", part, false, part, notAsked(304, "")},
      {"416 with the local size", "/file.bin", body, true, body, "这里表示没有下载"},
      {"416, the local file longer", "/file.bin", body + "tail", false, body + "tail",
       "[Download] The server's file has 5000 bytes but the local file has 5004: not complete"},
      {"416, the local file shorter", "/shorter", part, false, part,
       "[Download] The server's file has 5000 bytes but the local file has 1000: not complete"},
      {"416 without Content-Range", "/unsatisfiable", part, true, part, "这里表示没有下载"},
      {"404", "/missing", part, false, part, "[Download] isHttpError true: 404"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "answer" + std::to_string(index++) + ".zip";
    testing_support::WriteFile(Local(name), c.local);
    logs.clear();
    auto routine = Start(c.path, name);
    ASSERT_TRUE(RunToEnd(routine));
    ASSERT_EQ(successes.size(), 1u) << "Success runs exactly once";
    EXPECT_EQ(successes[0], c.success);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    EXPECT_EQ(engine::io::File::Length(Local(name)), static_cast<std::int64_t>(c.after.size()));
    EXPECT_EQ(Sha256::FileHashHex(Local(name)), Sha256::HashHex(c.after));
    if (!c.success) {
      EXPECT_TRUE(progress.empty()) << "nothing was accepted";
    }
  }
  EXPECT_TRUE(exceptions.empty());
}

TEST_F(DownloadHandlerDemoTest, ResumesAfterADroppedConnection) {
  const std::string body = Pattern(3 * 1024 * 1024 + 5);
  // 1052897 of 3145733 bytes arrive before the drop, so the second run has to ask from byte
  // 1052897 and count 2092836 new bytes.
  const std::size_t sent = 1024 * 1024 + 4321;
  testing_support::WriteFile(dir.Path() / "root" / "Game.zip", body);
  server.ServeFolder(dir.Path() / "root");
  server.Get("/drop/Game.zip", TestServer::DropAfter(body, sent));

  auto first = Start("/drop/Game.zip", "Game.zip");
  ASSERT_TRUE(RunToEnd(first));
  ASSERT_EQ(successes, std::vector<bool>{false});
  EXPECT_TRUE(Logged("下载失败"));
  EXPECT_EQ(engine::io::File::Length(Local("Game.zip")), static_cast<std::int64_t>(sent))
      << "what arrived before the drop stays on disk";

  // The URL differs but the local name is the same: the resume point comes from the length of the
  // file on disk.
  auto second = Start("/Game.zip", "Game.zip");
  ASSERT_TRUE(RunToEnd(second));
  EXPECT_EQ(successes, std::vector<bool>{true});
  const auto requests = server.RequestLog();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(sent) + "-");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), body.size() - sent);
  EXPECT_EQ(Sha256::FileHashHex(Local("Game.zip")), Sha256::HashHex(body));
}

TEST_F(DownloadHandlerDemoTest, RunsWithoutCallbacks) {
  const std::string body = Pattern(100000);
  server.Get("/plain", TestServer::Respond(200, body));
  // Started directly, because Start passes both callbacks. With both empty, the routine has to
  // skip the calls and still finish the file.
  auto routine = host->StartRoutine(
      DownloadHandlerDemo::DownloadPatchSupportResume(server.Url("/plain"), "plain.bin", {}, {}));
  ASSERT_TRUE(RunToEnd(routine));
  EXPECT_TRUE(Logged("下载成功"));
  EXPECT_TRUE(IsClosed(Local("plain.bin")));
  EXPECT_EQ(Sha256::FileHashHex(Local("plain.bin")), Sha256::HashHex(body));
  EXPECT_EQ(ActiveRequests(), 0);
}

TEST_F(DownloadHandlerDemoTest, AStoppedRoutineCallsNothingAndReleasesEverything) {
  const std::string body = Pattern(500000);
  server.Get("/stall", server.StallAfter(body, 1000));
  auto routine = Start("/stall", "stall.bin");
  ASSERT_TRUE(routine.IsRunning());
  // Waits until bytes are on disk, so the stop falls in the middle of the transfer and not before
  // the first chunk.
  ASSERT_TRUE(
      player.StepUntil([&] { return engine::io::File::Length(Local("stall.bin")) > 0; }, 20000));
  host->StopRoutine(routine);
  EXPECT_FALSE(routine.IsRunning());
  // Gives any callback that is still pending the chance to run before the lists are checked.
  player.Step();
  EXPECT_TRUE(successes.empty());
  EXPECT_TRUE(progress.size() == 1u) << "the one chunk that arrived";
  EXPECT_EQ(ActiveRequests(), 0) << "the request is released";
  EXPECT_TRUE(IsClosed(Local("stall.bin")));
  // Stopping keeps the 1000 bytes received, so a later run could resume from them.
  EXPECT_EQ(testing_support::ReadFile(dir.Path() / "data" / "stall.bin"), body.substr(0, 1000));
}

TEST_F(DownloadHandlerDemoTest, AFileThatCannotBeOpenedEndsTheRoutine) {
  auto routine = Start("/never", "no/such/folder/Game.zip");
  // The missing folder makes the open fail inside StartRoutine, so the routine is over before any
  // step and before a request is sent.
  EXPECT_FALSE(routine.IsRunning());
  player.Step();
  // The error goes to the logger and not to the success callback, so a caller waiting for that
  // callback hears nothing.
  EXPECT_TRUE(successes.empty());
  EXPECT_EQ(exceptions.size(), 1u) << "the runner logs the error";
  EXPECT_TRUE(server.RequestLog().empty());
}

} // namespace
