// resource-server's answers: each input is the bytes a client sends on a new connection to a
// real server on 127.0.0.1, which answers from a folder of known files; the input is also read
// as a Range header by the server's own parser. A part lies inside its file and is that part of
// the file, an answer is the one the server's parser gives for the Range header, and nothing
// outside the folder is ever served.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"
#include "tools/resource-server/static_server.h"

namespace {

namespace fs = std::filesystem;
using resource_server::ParseRange;
using resource_server::RangeRequest;
using testing_support::WriteFile;

constexpr std::string_view kOutsideMarker = "OUTSIDE-THE-SERVED-FOLDER";

// The served files, of sizes that tell them apart.
struct Files {
  fs::path scratch;
  fs::path root;
  std::map<std::uint64_t, std::string> bySize;
};

const Files& TheFiles() {
  static const testing_support::TempDir dir; // removed at exit
  static const Files files = [] {
    Files f;
    f.scratch = dir.Path();
    f.root = f.scratch / "root";
    fs::create_directories(f.root / "dir");
    fs::create_directories(f.scratch / "outside");
    std::string a(1000, '\0');
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
    }
    const std::string b = "a small text file in a folder\n";
    WriteFile(f.root / "a.bin", a);
    WriteFile(f.root / "dir" / "b.txt", b);
    WriteFile(f.root / "empty.txt", "");
    WriteFile(f.scratch / "outside" / "secret.txt", std::string(kOutsideMarker));
    fs::create_symlink(f.scratch / "outside" / "secret.txt", f.root / "link.txt");
    f.bySize = {{a.size(), a}, {b.size(), b}, {0, ""}};
    return f;
  }();
  return files;
}

// resource-server on a port of 127.0.0.1 that the system chose, for the whole run.
class Server {
public:
  Server() : server_(TheFiles().root, Options()) {
    port_ = server_.BindAnyPort();
    thread_ = std::thread([this] { server_.ListenAfterBind(); });
    server_.WaitUntilListening();
  }
  ~Server() {
    server_.Stop();
    thread_.join();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // What came back on one connection; `clean` unless the server cut it (then a reset may have
  // lost the end of the answer).
  struct Reply {
    std::string output;
    bool clean = true;
  };

  // Connects `fd` to `address`. After thousands of connections a second the kernel may hold a
  // connect back for a second (a port still closing from an earlier one), and libFuzzer's timer
  // signal then interrupts it; the connection goes on being made, so wait for it.
  static bool Connect(int fd, const sockaddr_in& address) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
    for (;;) {
      pollfd ready{fd, POLLOUT, 0};
      const int n = ::poll(&ready, 1, 5000);
      if (n > 0) {
        int error = 0;
        socklen_t size = sizeof(error);
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
      }
      if (n == 0 || errno != EINTR) {
        return false;
      }
    }
  }

  // Sends `input` on a new connection, ends the sending side and reads until the server closes
  // it.
  Reply Exchange(std::string_view input) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    GC_FUZZ_CHECK(fd >= 0, "a socket for the client");
    timeval timeout{};
    timeout.tv_sec = 5;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    GC_FUZZ_CHECK(Connect(fd, address), "the server takes a connection");
    for (std::size_t sent = 0; sent < input.size();) {
      const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        break; // the server closed early; what it answered is still to be read
      }
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    Reply reply;
    char buffer[16 * 1024];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
      reply.output.append(buffer, static_cast<std::size_t>(n));
    }
    const int error = errno;
    ::close(fd);
    GC_FUZZ_CHECK(n == 0 || (error != EAGAIN && error != EWOULDBLOCK),
                  "the server answers and closes within 5 s");
    reply.clean = n == 0;
    return reply;
  }

private:
  static resource_server::StaticServerOptions Options() {
    resource_server::StaticServerOptions options;
    options.requestTimeout = std::chrono::milliseconds(2000);
    return options;
  }

  resource_server::StaticServer server_;
  int port_ = 0;
  std::thread thread_;
};

bool IEquals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// One answer: status, headers (names in lower case) and body.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;

  // The header `name` (lower case); "" when absent.
  [[nodiscard]] std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// The first answer of `output`; a HEAD answer has no body.
Answer ReadAnswer(const std::string& output, bool head) {
  Answer answer;
  const std::size_t end = output.find("\r\n\r\n");
  GC_FUZZ_CHECK(end != std::string::npos && output.starts_with("HTTP/1.1 ") && output.size() >= 12,
                "an answer has a status line and headers");
  const auto status = Number(std::string_view(output).substr(9, 3));
  GC_FUZZ_CHECK(status.has_value(), "an answer has a numeric status");
  answer.status = static_cast<int>(*status);
  std::size_t at = output.find("\r\n") + 2;
  while (at < end) {
    const std::size_t lineEnd = output.find("\r\n", at);
    const std::string line = output.substr(at, lineEnd - at);
    const std::size_t colon = line.find(':');
    GC_FUZZ_CHECK(colon != std::string::npos, "a header line has a name and a value");
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    answer.headers[name] = line.substr(std::min(line.size(), colon + 2));
    at = lineEnd + 2;
  }
  const std::string_view rest = std::string_view(output).substr(end + 4);
  const auto length =
      head ? std::optional<std::uint64_t>(0) : Number(answer.Header("content-length"));
  GC_FUZZ_CHECK(!length || *length <= rest.size(), "an answer carries its whole body");
  answer.body = rest.substr(0, length.value_or(rest.size()));
  const std::string_view after = rest.substr(answer.body.size());
  GC_FUZZ_CHECK(after.empty() || after.starts_with("HTTP/1.1 "),
                "an answer ends where its length says");
  return answer;
}

// The value of the request's Range header, when the input holds exactly one that is plainly
// written (so that this reading and the library's agree).
std::optional<std::string> RangeHeader(std::string_view input) {
  const std::size_t headersEnd = input.find("\r\n\r\n");
  if (headersEnd == std::string_view::npos) {
    return std::nullopt;
  }
  // Lone line feeds or carriage returns may end lines or headers where this reading does not.
  for (std::size_t i = 0; i < headersEnd; ++i) {
    if ((input[i] == '\n' && (i == 0 || input[i - 1] != '\r')) ||
        (input[i] == '\r' && input[i + 1] != '\n')) {
      return std::nullopt;
    }
  }
  std::optional<std::string> found;
  std::size_t at = input.find("\r\n");
  while (at != std::string_view::npos && at < headersEnd) {
    at += 2;
    const std::size_t lineEnd = input.find("\r\n", at);
    const std::string_view line = input.substr(at, lineEnd - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && IEquals(line.substr(0, colon), "range")) {
      const std::string_view value = line.substr(colon + 1);
      const bool plain =
          value.starts_with(' ') && !found &&
          std::all_of(value.begin() + 1, value.end(), [](char c) { return c > ' ' && c < 0x7f; });
      if (!plain) {
        return std::nullopt;
      }
      found = std::string(value.substr(1));
    }
    at = lineEnd;
  }
  return found;
}

void CheckParseRange(std::string_view header) {
  for (const std::uint64_t size :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, std::uint64_t{1} << 63,
        std::numeric_limits<std::uint64_t>::max()}) {
    const RangeRequest range = ParseRange(header, size);
    if (range.kind == RangeRequest::Kind::kPart) {
      GC_FUZZ_CHECK(range.length > 0 && range.offset < size && range.length <= size - range.offset,
                    "a part lies inside the body");
    }
  }
}

// Checks the answer to the first request of `input`.
void CheckAnswer(std::string_view input, const std::string& output) {
  // The server reads the method as the first word of the line, spaces before it skipped.
  const std::size_t method = input.find_first_not_of(' ');
  const bool head = method != std::string_view::npos && input.substr(method).starts_with("HEAD ");
  const Answer answer = ReadAnswer(output, head);
  GC_FUZZ_CHECK(answer.status != 500, "the server's code never fails on a request");
  const auto& files = TheFiles().bySize;
  std::optional<std::uint64_t> fileSize;
  std::optional<RangeRequest> served;
  if (answer.status == 206) {
    const std::string range = answer.Header("content-range");
    const std::size_t dash = range.find('-');
    const std::size_t slash = range.find('/');
    GC_FUZZ_CHECK(range.starts_with("bytes ") && dash != std::string::npos &&
                      slash != std::string::npos && dash < slash,
                  "a part names its range");
    const auto first = Number(std::string_view(range).substr(6, dash - 6));
    const auto last = Number(std::string_view(range).substr(dash + 1, slash - dash - 1));
    fileSize = Number(std::string_view(range).substr(slash + 1));
    GC_FUZZ_CHECK(first && last && fileSize && *first <= *last && *last < *fileSize,
                  "a part lies inside its file");
    GC_FUZZ_CHECK(files.contains(*fileSize), "a part is of a served file");
    const std::string expected = files.at(*fileSize).substr(*first, *last - *first + 1);
    GC_FUZZ_CHECK(head ? answer.body.empty() : answer.body == expected,
                  "a part is that part of its file");
    served = RangeRequest{RangeRequest::Kind::kPart, *first, *last - *first + 1};
  } else if (answer.status == 416) {
    const std::string range = answer.Header("content-range");
    GC_FUZZ_CHECK(range.starts_with("bytes */"), "a refused range says the file's size");
    fileSize = Number(std::string_view(range).substr(8));
    GC_FUZZ_CHECK(fileSize && files.contains(*fileSize), "a refused range is of a served file");
    served = RangeRequest{RangeRequest::Kind::kUnsatisfiable, 0, 0};
  } else if (answer.status == 200) {
    fileSize = Number(answer.Header("content-length"));
    GC_FUZZ_CHECK(fileSize && files.contains(*fileSize), "a whole answer is of a served file");
    GC_FUZZ_CHECK(head ? answer.body.empty() : answer.body == files.at(*fileSize),
                  "a whole answer is the whole file");
    served = RangeRequest{RangeRequest::Kind::kWhole, 0, 0};
  }
  // The answer is the one the server's own parser gives for the Range header.
  if (const auto header = RangeHeader(input); header && served) {
    const RangeRequest expected = ParseRange(*header, *fileSize);
    GC_FUZZ_CHECK(expected.kind == served->kind && expected.offset == served->offset &&
                      expected.length == served->length,
                  "a Range header gets the answer of the server's parser");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Server server;
  const std::string_view input = fuzz::AsText(data, size);
  CheckParseRange(input);
  if (const auto header = RangeHeader(input)) {
    CheckParseRange(*header);
  }
  const Server::Reply reply = server.Exchange(input);
  GC_FUZZ_CHECK(reply.output.find(kOutsideMarker) == std::string::npos,
                "nothing outside the folder is served");
  if (reply.clean && !reply.output.empty()) {
    CheckAnswer(input, reply.output);
  }
  return 0;
}
