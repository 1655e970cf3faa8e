#include "tools/resource-server/static_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using resource_server::StaticServer;
namespace fs = std::filesystem;

constexpr char kSecret[] = "the secret beside the root";

// Bytes that differ by position, so a shifted range shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  }
  return bytes;
}

// A client connection that sends only what the test says.
class RawConnection {
public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RawConnection& operator=(RawConnection&&) = delete;

  [[nodiscard]] int Fd() const { return fd_; }
  [[nodiscard]] bool Connected() const { return fd_ >= 0; }
  bool Send(const std::string& text) const {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Whether the server has closed the connection; any bytes it sent go to `received`.
  bool ClosedByServer(std::string& received) const {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (got > 0) {
        received.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }

private:
  int fd_;
};

// Sends `target` exactly as written (no client normalises it) and returns the status code and
// the whole response.
std::pair<int, std::string> RawGet(int port, const std::string& target) {
  const RawConnection connection(port);
  if (!connection.Connected()) {
    return {-1, "connect failed"};
  }
  (void)connection.Send("GET " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::string response;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::recv(connection.Fd(), buffer, sizeof(buffer), 0)) > 0) {
    response.append(buffer, static_cast<std::size_t>(got));
  }
  if (response.size() < 12 || !response.starts_with("HTTP/1.1 ")) {
    return {-1, response};
  }
  return {std::stoi(response.substr(9, 3)), response};
}

// A StaticServer listening on its own thread for the scope of the object.
class RunningServer {
public:
  RunningServer(const fs::path& root, resource_server::StaticServerOptions options)
      : server_(root, options), port_(server_.BindAnyPort()),
        thread_([this] { server_.ListenAfterBind(); }) {
    server_.WaitUntilListening();
  }
  ~RunningServer() { Stop(); }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  void Stop() {
    if (thread_.joinable()) {
      server_.Stop();
      thread_.join();
    }
  }

private:
  StaticServer server_;
  int port_;
  std::thread thread_;
};

// Writes the folder before the server starts, since the server resolves its root at once.
fs::path MakeRoot(const testing_support::TempDir& dir, const std::string& body) {
  const fs::path root = dir.Path() / "root";
  testing_support::WriteFile(root / "big.bin", body);
  testing_support::WriteFile(root / "empty.bin", "");
  testing_support::WriteFile(root / "sub" / "a.txt", "hello");
  testing_support::WriteFile(dir.Path() / "secret.txt", kSecret);
  fs::create_directory_symlink("..", root / "up");
  fs::create_symlink("../secret.txt", root / "leak.txt");
  fs::create_symlink("sub/a.txt", root / "inside.txt");
  return root;
}

class StaticServerTest : public ::testing::Test {
protected:
  StaticServerTest() { client_.set_keep_alive(true); }

  [[nodiscard]] std::string Size() const { return std::to_string(body_.size()); }

  testing_support::TempDir dir_;
  // Larger than the server's read block, so bodies and ranges span several reads.
  std::string body_ = Pattern(600 * 1024 + 7);
  std::ostringstream log_;
  RunningServer server_{MakeRoot(dir_, body_), {.log = &log_}}; // stops before the folder goes
  httplib::Client client_{"127.0.0.1", server_.Port()};
};

TEST_F(StaticServerTest, GetAndHeadAnnounceTheWholeFile) {
  auto get = client_.Get("/big.bin");
  ASSERT_TRUE(get) << httplib::to_string(get.error());
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->get_header_value("Content-Length"), Size());
  EXPECT_EQ(get->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_TRUE(get->body == body_) << "body of " << get->body.size() << " bytes differs";

  auto head = client_.Head("/big.bin");
  ASSERT_TRUE(head) << httplib::to_string(head.error());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), Size());
  EXPECT_TRUE(head->body.empty());

  auto empty = client_.Get("/empty.bin");
  ASSERT_TRUE(empty) << httplib::to_string(empty.error());
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->get_header_value("Content-Length"), "0");
  EXPECT_TRUE(empty->body.empty());
}

TEST_F(StaticServerTest, RangesAnswerTheRequestedBytes) {
  const std::size_t size = body_.size();
  struct Case {
    std::string range;
    int status;
    std::size_t offset;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"bytes=10-19", 206, 10, 10},
      {"bytes=262140-262150", 206, 262140, 11}, // across a read block
      {"bytes=600000-", 206, 600000, size - 600000},
      {"bytes=-100", 206, size - 100, 100},
      {"bytes=0-999999999", 206, 0, size}, // end clamped to the last byte
      {"bytes=-999999999", 206, 0, size},
      {"bytes=0-1,5-6", 200, 0, size}, // several ranges: the whole file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const httplib::Headers headers = {{"Range", c.range}};
    auto get = client_.Get("/big.bin", headers);
    ASSERT_TRUE(get) << httplib::to_string(get.error());
    EXPECT_EQ(get->status, c.status);
    EXPECT_EQ(get->get_header_value("Content-Length"), std::to_string(c.length));
    EXPECT_TRUE(get->body == body_.substr(c.offset, c.length))
        << "got " << get->body.size() << " bytes";
    const std::string contentRange = c.status == 206 ? "bytes " + std::to_string(c.offset) + "-" +
                                                           std::to_string(c.offset + c.length - 1) +
                                                           "/" + Size()
                                                     : "";
    EXPECT_EQ(get->get_header_value("Content-Range"), contentRange);

    auto head = client_.Head("/big.bin", headers);
    ASSERT_TRUE(head) << httplib::to_string(head.error());
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(c.length));
    EXPECT_EQ(head->get_header_value("Content-Range"), contentRange);
  }
}

TEST_F(StaticServerTest, RangesPastTheEndAre416) {
  const std::size_t size = body_.size();
  struct Case {
    std::string path;
    std::string range;
    std::string contentRange;
  };
  const std::vector<Case> cases = {
      {"/big.bin", "bytes=" + Size() + "-", "bytes */" + Size()},
      {"/big.bin", "bytes=" + std::to_string(size + 5) + "-" + std::to_string(size + 9),
       "bytes */" + Size()},
      {"/big.bin", "bytes=-0", "bytes */" + Size()},
      {"/empty.bin", "bytes=0-", "bytes */0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.range);
    auto res = client_.Get(c.path, {{"Range", c.range}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 416);
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
    EXPECT_TRUE(res->body.empty());
  }
}

// Headers the HTTP library would refuse with a bare 416 get the server's own reading of them.
TEST_F(StaticServerTest, EveryRangeHeaderGetsTheServersOwnAnswer) {
  const std::string last = std::to_string(body_.size() - 1);
  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    std::size_t offset; // of the body sent; its length is the rest of the file
  };
  const std::vector<Case> cases = {
      {"bytes=0-18446744073709551615", 206, "bytes 0-" + last + "/" + Size(), 0},
      {"bytes=7-99999999999999999999999", 206, "bytes 7-" + last + "/" + Size(), 7},
      {"bytes=-18446744073709551615", 206, "bytes 0-" + last + "/" + Size(), 0},
      {"bytes= 600000-", 206, "bytes 600000-" + last + "/" + Size(), 600000},
      {"bytes=5-3", 200, "", 0},
      {"bytes=0-1,", 200, "", 0},
      {"bytes=x-y", 200, "", 0},
      {"items=0-5", 200, "", 0},
      {"bytes=18446744073709551615-", 416, "bytes */" + Size(), body_.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const httplib::Headers headers = {{"Range", c.range}};
    auto get = client_.Get("/big.bin", headers);
    ASSERT_TRUE(get) << httplib::to_string(get.error());
    EXPECT_EQ(get->status, c.status);
    EXPECT_EQ(get->get_header_value("Content-Range"), c.contentRange);
    EXPECT_TRUE(get->body == body_.substr(c.offset)) << "got " << get->body.size() << " bytes";
    auto head = client_.Head("/big.bin", headers);
    ASSERT_TRUE(head) << httplib::to_string(head.error());
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(head->get_header_value("Content-Range"), c.contentRange);
  }
}

TEST_F(StaticServerTest, PathsOutsideTheFolderAreRefused) {
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {"/../secret.txt", 403},
      {"/sub/../../secret.txt", 403},
      {"/%2e%2e/secret.txt", 403},
      {"/%2E%2E%2Fsecret.txt", 403},
      {"/sub/..%2f..%2fsecret.txt", 403},
      {"/%00/../secret.txt", 403},
      {"/leak.txt", 403},                                 // a link to a file outside
      {"/up/secret.txt", 403},                            // through a link to a folder outside
      {"/" + (dir_.Path() / "secret.txt").string(), 404}, // absolute: looked up inside
      {"/sub", 404},
      {"/", 404},
      {"/missing.bin", 404},
      {"/inside.txt", 200}, // a link that stays inside is served
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto [status, response] = RawGet(server_.Port(), c.target);
    EXPECT_EQ(status, c.status) << response;
    EXPECT_EQ(response.find(kSecret), std::string::npos);
  }
}

TEST_F(StaticServerTest, SlowAndIdleClientsLockNoOneOut) {
  // More connections than the server has threads: ones that have sent the start of a request
  // and then wait, and idle ones.
  std::vector<RawConnection> open;
  for (int i = 0; i < 256; ++i) {
    open.emplace_back(server_.Port());
    ASSERT_TRUE(open.back().Connected());
    if (i < 64) {
      ASSERT_TRUE(open.back().Send("GET /sub/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
  }
  httplib::Client fresh("127.0.0.1", server_.Port());
  const auto start = std::chrono::steady_clock::now();
  auto get = fresh.Get("/sub/a.txt");
  ASSERT_TRUE(get) << httplib::to_string(get.error());
  EXPECT_EQ(get->body, "hello");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
      << "a new client waited for the open connections";

  // With a short request time-out they are cut, also the ones that keep sending a line.
  RunningServer quick(dir_.Path() / "root", {.requestTimeout = std::chrono::milliseconds(300)});
  const auto begun = std::chrono::steady_clock::now();
  std::vector<RawConnection> trickling;
  std::vector<RawConnection> idle;
  for (int i = 0; i < 8; ++i) {
    trickling.emplace_back(quick.Port());
    ASSERT_TRUE(trickling.back().Send("GET /sub/a.txt HTTP/1.1\r\n"));
    idle.emplace_back(quick.Port());
  }
  std::vector<bool> cut(16, false);
  std::string answered;
  while (std::count(cut.begin(), cut.end(), false) > 0 &&
         std::chrono::steady_clock::now() - begun < std::chrono::seconds(5)) {
    std::vector<pollfd> open;
    for (std::size_t i = 0; i < cut.size(); ++i) {
      const RawConnection& c = i < 8 ? trickling[i] : idle[i - 8];
      if (!cut[i]) {
        cut[i] = c.ClosedByServer(answered) || (i < 8 && !c.Send("X-Line: more\r\n"));
        open.push_back({c.Fd(), POLLIN, 0});
      }
    }
    (void)::poll(open.data(), open.size(), 50);
  }
  EXPECT_EQ(std::count(cut.begin(), cut.end(), true), 16) << "connections the server kept";
  EXPECT_EQ(answered, "") << "a cut connection gets no answer";
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(250))
      << "cut before the time-out";
}

TEST_F(StaticServerTest, HalfClosedClientsAreClosed) {
  // Clients that send part of a request head and end their side at once, so that the end may
  // arrive while a thread reads the bytes before it. One at a time: other traffic would wake the
  // server's threads and hide a socket that one of them still held.
  const auto timeout = std::chrono::milliseconds(300);
  RunningServer quick(dir_.Path() / "root", {.requestTimeout = timeout});
  const std::vector<std::string> heads = {"G", "GET /sub/a.txt HTTP/1.1"};
  for (int i = 0; i < 8000; ++i) {
    RawConnection client(quick.Port());
    ASSERT_TRUE(client.Connected());
    const std::string& head = heads[static_cast<std::size_t>(i) % heads.size()];
    ASSERT_TRUE(client.Send(head));
    ASSERT_EQ(::shutdown(client.Fd(), SHUT_WR), 0);
    const auto begun = std::chrono::steady_clock::now();
    std::string answered;
    bool closed = false;
    while (!(closed = client.ClosedByServer(answered)) &&
           std::chrono::steady_clock::now() - begun < timeout + std::chrono::milliseconds(700)) {
      pollfd end{client.Fd(), POLLIN, 0};
      (void)::poll(&end, 1, 100);
    }
    ASSERT_TRUE(closed) << "connection " << i << " (\"" << head << "\") left open";
    ASSERT_EQ(answered, "") << "an incomplete request gets no answer";
  }
}

TEST_F(StaticServerTest, LogsOneLinePerRequest) {
  ASSERT_TRUE(client_.Get("/sub/a.txt"));
  ASSERT_TRUE(client_.Head("/big.bin"));
  ASSERT_TRUE(client_.Get("/big.bin", {{"Range", "bytes=10-19"}}));
  ASSERT_TRUE(client_.Get("/big.bin", {{"Range", "bytes=" + Size() + "-"}}));
  EXPECT_EQ(RawGet(server_.Port(), "/a%20b%0Ax").first, 404);
  server_.Stop(); // the line is written after the response, so read it once the server is down
  // Requests on different connections are logged by different threads, so only the set of lines
  // is fixed, not their order.
  std::vector<std::string> lines;
  std::istringstream in(log_.str());
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /a%20b%0Ax 404 0", "GET /big.bin 206 10",
                                             "GET /big.bin 416 0", "GET /sub/a.txt 200 5",
                                             "HEAD /big.bin 200 0"}));
}

} // namespace
