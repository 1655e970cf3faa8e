// resource-server: serves one folder on 127.0.0.1 with HEAD and Range, for the launcher and tests.

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tools/resource-server/static_server.h"

namespace {

// Tells a bad command line from a failure while serving, which exits with 1.
constexpr int kUsageStatus = 2;

constexpr std::string_view kUsage =
    "usage: resource-server --root DIR [--port N] [--log]\n"
    "  --root DIR  folder to serve\n"
    "  --port N    port on 127.0.0.1; 0 or absent lets the system choose\n"
    "  --log       one line per request on stderr: method, path, status, bytes\n";

struct Arguments {
  std::filesystem::path root;
  int port = 0;
  bool log = false;
};

// Hands back the exit status so that main can report and return in one statement.
int Usage(const std::string& problem) {
  std::cerr << "resource-server: " << problem << "\n" << kUsage;
  return kUsageStatus;
}

// The whole text must be a number from 0 to 65535: "80x" stops before the x and is refused, "-1"
// parses but fails the range check, and empty text is a parse error.
std::optional<int> ParsePort(std::string_view text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

} // namespace

int main(int argc, char** argv) {
  Arguments args;
  bool haveRoot = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--log") {
      args.log = true;
      continue;
    }
    if (arg != "--root" && arg != "--port") {
      return Usage("unknown argument: " + std::string(arg));
    }
    if (i + 1 >= argc) {
      return Usage(std::string(arg) + " needs a value");
    }
    // Steps past the value so the loop does not read it as an option. It is taken as it stands:
    // "--root --log" names a folder called "--log".
    const std::string_view value = argv[++i];
    if (arg == "--root") {
      args.root = value;
      haveRoot = true;
    } else if (auto port = ParsePort(value)) {
      args.port = *port;
    } else {
      return Usage("not a port: " + std::string(value));
    }
  }
  if (!haveRoot) {
    return Usage("--root is required");
  }
  std::error_code ec;
  // A path that cannot be examined also counts as no folder, without an exception.
  if (!std::filesystem::is_directory(args.root, ec)) {
    return Usage("not a folder: " + args.root.string());
  }

  // Every open connection costs a descriptor, and the usual soft limit of 1024 is reached at
  // about a thousand clients.
  rlimit files{};
  // A process may raise its soft limit up to the hard one without privileges. If that fails, the
  // server runs on with the old limit.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // Signals are taken by sigwait below, so every thread started from here on keeps them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Unblocked, either signal would by default end the process before Stop could run.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    resource_server::StaticServerOptions options;
    if (args.log) {
      options.log = &std::cerr;
    }
    resource_server::StaticServer server(args.root, options);
    const int port = server.Bind(args.port);
    // Taken here because inside the lambda pthread_self would name the listener thread.
    const pthread_t mainThread = pthread_self();
    std::thread listener([&server, mainThread] {
      server.ListenAfterBind();
      // Wakes the sigwait below if the server ended on its own.
      pthread_kill(mainThread, SIGTERM);
    });
    server.WaitUntilListening();
    // With port 0 this line tells the caller which port was chosen; endl flushes it at once, even
    // into a pipe.
    std::cout << "listening on http://127.0.0.1:" << port << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    // Stop comes before join, which would otherwise wait on a loop still accepting. The join must
    // precede the end of this block, since the thread uses server by reference.
    server.Stop();
    listener.join();
  } catch (const std::exception& error) {
    std::cerr << "resource-server: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
