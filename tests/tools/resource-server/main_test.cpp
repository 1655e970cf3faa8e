/*
 * Runs resource-server as a real child process and judges it from outside, by its first output
 * line, HTTP answers, stderr text and exit status. ServerProcess starts and reaps the program,
 * PortHolder supplies a port number that is either just freed or kept busy, and the fixture
 * provides the served folder and the stderr file. Tests read the first line before they connect or
 * wait: it says that the server listens and on which port, and an empty one means that it gave up.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// resource-server as a child process: stdout on a pipe, stderr into a file.
class ServerProcess {
public:
  // If the pipe or the spawn fails, Started() stays false. Each start truncates `errorFile`, so it
  // holds the messages of this run alone.
  ServerProcess(const std::vector<std::string>& args, const fs::path& errorFile) {
    std::vector<std::string> argv = {RESOURCE_SERVER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers refer to the strings in argv, so argv must not change from here until the
    // spawn.
    for (auto& arg : argv) {
      pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC closes both original pipe ends in the child; the copy that dup2 places on stdout
    // does not inherit the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
      pid_ = -1;
    }
    // With the parent's write end closed below, the child's exit gives ReadLine an end of file;
    // otherwise it would block for good.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~ServerProcess() {
    // Covers tests that end early, for instance at a failed ASSERT. After Wait() pid_ is -1 and
    // nothing is killed.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) {
      ::close(out_);
    }
  }

  // A copy would kill the same process and close the same descriptor a second time.
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  [[nodiscard]] bool Started() const { return pid_ > 0; }

  // The first line of standard output, without its newline; empty when the server exits first.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    // Reads byte by byte so that nothing beyond the newline is consumed.
    while (::read(out_, &c, 1) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }

  // The exit status, or 128 + the signal that killed it.
  int Wait() {
    if (pid_ <= 0) {
      return -1;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The system may reuse the id once the child is reaped, so forgetting it keeps the destructor
    // from killing another process.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Call only while the child is unreaped: kill with a pid of -1 addresses every process the user
  // may signal.
  int Stop(int signal) {
    ::kill(pid_, signal);
    return Wait();
  }

private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A listening socket on a port the system chooses; closing it leaves that port free.
class PortHolder {
public:
  PortHolder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind lets the system choose; getsockname then writes
    // the chosen port back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~PortHolder() { Close(); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  // Frees the port early. Setting fd_ to -1 makes a repeated call, also the one from the
  // destructor, do nothing.
  void Close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

class ResourceServerTest : public ::testing::Test {
protected:
  ResourceServerTest() { testing_support::WriteFile(root_ / "a.txt", "hello"); }

  // Must stay the first member, since root_ and errors_ are initialised from its path.
  testing_support::TempDir dir_;
  fs::path root_ = dir_.Path() / "root";
  fs::path errors_ = dir_.Path() / "stderr.txt";
};

TEST_F(ResourceServerTest, ServesUntilASignalAndLogsEachRequest) {
  struct Case {
    int signal;
    bool givenPort;
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, true}}) {
    SCOPED_TRACE(c.signal);
    std::vector<std::string> args = {"--root", root_.string(), "--log"};
    if (c.givenPort) {
      PortHolder free;
      // Released before the server starts, so that the server can bind this number.
      free.Close();
      // The port goes last because args.back() is compared with the announced port below.
      args.insert(args.end(), {"--port", std::to_string(free.Port())});
    }
    ServerProcess server(args, errors_);
    ASSERT_TRUE(server.Started());
    const std::string line = server.ReadLine();
    // The match refers into `line`, which therefore has to be a named string that outlives it.
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))")))
        << line << testing_support::ReadFile(errors_);
    const int port = std::stoi(match[1]);
    if (c.givenPort) {
      EXPECT_EQ(args.back(), match[1].str());
    }
    {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      auto get = client.Get("/a.txt");
      ASSERT_TRUE(get) << httplib::to_string(get.error());
      EXPECT_EQ(get->status, 200);
      EXPECT_EQ(get->body, "hello");
      auto head = client.Head("/a.txt", {{"Range", "bytes=1-"}});
      ASSERT_TRUE(head) << httplib::to_string(head.error());
      EXPECT_EQ(head->status, 206);
      auto missing = client.Get("/none");
      ASSERT_TRUE(missing) << httplib::to_string(missing.error());
      EXPECT_EQ(missing->status, 404);
      // The client keeps its connection open: stopping must not wait for it to time out.
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(server.Stop(c.signal), 0);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    // Each line ends with the body bytes sent: 5 for "hello", 0 for the HEAD and the 404. The
    // order is fixed because one client sends the requests in turn.
    EXPECT_EQ(testing_support::ReadFile(errors_),
              "GET /a.txt 200 5\nHEAD /a.txt 206 0\nGET /none 404 0\n");
  }
}

TEST_F(ResourceServerTest, BadArgumentsPrintUsageAndExit2) {
  testing_support::WriteFile(dir_.Path() / "file.txt", "x");
  const std::string root = root_.string();
  // 65536 is one above the highest port number, 65535.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--root"},
      {"--root", (dir_.Path() / "missing").string()},
      {"--root", (dir_.Path() / "file.txt").string()},
      {"--root", root, "--port"},
      {"--root", root, "--port", "http"},
      {"--root", root, "--port", "65536"},
      {"--root", root, "--port", "-1"},
      {"--root", root, "--verbose"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& arg : args) {
      joined += arg + " ";
    }
    SCOPED_TRACE(joined);
    ServerProcess server(args, errors_);
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(server.ReadLine(), "");
    EXPECT_EQ(server.Wait(), 2);
    EXPECT_NE(testing_support::ReadFile(errors_).find("usage: resource-server --root DIR"),
              std::string::npos)
        << testing_support::ReadFile(errors_);
  }
}

TEST_F(ResourceServerTest, PortInUseFails) {
  // Keeps listening until the test ends, so the server cannot bind the port.
  PortHolder taken;
  ServerProcess server({"--root", root_.string(), "--port", std::to_string(taken.Port())}, errors_);
  ASSERT_TRUE(server.Started());
  EXPECT_EQ(server.ReadLine(), "");
  // Failing to listen exits with 1, distinct from the 2 for bad arguments.
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(testing_support::ReadFile(errors_).find("cannot listen on 127.0.0.1:"),
            std::string::npos);
}

} // namespace
