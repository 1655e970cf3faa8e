#include "tools/resource-server/static_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "engine/core/errors.h"

namespace resource_server {

namespace {

// Large enough that a 1 GiB download costs few system calls, small enough per connection.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kKeepAliveRequests = 10000;

// Parses a run of decimal digits; a number too large for 64 bits becomes the maximum.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return value;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return text;
}

// The request path as a path relative to the root, or nothing when it tries to leave the root.
// The library has already decoded %XX, so an encoded ".." arrives here as "..".
std::optional<std::filesystem::path> RelativePath(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::filesystem::path relative;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    std::string_view segment(path.data() + start, end - start);
    if (segment == "." || segment == "..") {
      return std::nullopt;
    }
    if (!segment.empty()) {
      relative /= std::string(segment);
    }
    start = end + 1;
  }
  return relative;
}

bool IsInside(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto [rootEnd, pathEnd] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

std::string ContentType(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".json") {
    return "application/json";
  }
  if (extension == ".txt") {
    return "text/plain; charset=utf-8";
  }
  if (extension == ".html") {
    return "text/html; charset=utf-8";
  }
  return "application/octet-stream";
}

// One open file, read by one response's content provider.
class FileBody {
public:
  explicit FileBody(int fd, std::uint64_t start) : fd_(fd), start_(start) {}
  ~FileBody() { ::close(fd_); }
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  // Sends the next block of [offset, offset + length) of the range; false cuts the connection.
  bool Send(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    if (!buffer_) {
      buffer_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
    }
    const std::size_t want = std::min(length, kBlockSize);
    ssize_t got = 0;
    do {
      got = ::pread(fd_, buffer_.get(), want, static_cast<off_t>(start_ + offset));
    } while (got < 0 && errno == EINTR);
    // A file that shrank or failed to read must not pass for a complete body.
    if (got <= 0) {
      return false;
    }
    return sink.write(buffer_.get(), static_cast<std::size_t>(got));
  }

private:
  int fd_;
  std::uint64_t start_;
  std::unique_ptr<char[]> buffer_;
};

// The decoded path with spaces and control bytes encoded again, so one request stays one line.
std::string LoggedPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  RangeRequest whole;
  header = Trim(header);
  if (!header.starts_with(kUnit)) {
    return whole;
  }
  std::string_view rangeText = Trim(header.substr(kUnit.size()));
  const std::size_t dash = rangeText.find('-');
  if (rangeText.find(',') != std::string_view::npos || dash == std::string_view::npos) {
    return whole;
  }
  const std::string_view firstText = Trim(rangeText.substr(0, dash));
  const std::string_view lastText = Trim(rangeText.substr(dash + 1));
  const auto first = ParseNumber(firstText);
  const auto last = ParseNumber(lastText);
  if ((!firstText.empty() && !first) || (!lastText.empty() && !last) || (!first && !last)) {
    return whole;
  }
  RangeRequest part{RangeRequest::Kind::kPart, 0, 0};
  if (!first) {
    // "bytes=-N": the last N bytes.
    if (*last == 0 || size == 0) {
      return {RangeRequest::Kind::kUnsatisfiable, 0, 0};
    }
    part.length = std::min(*last, size);
    part.offset = size - part.length;
    return part;
  }
  if (last && *last < *first) {
    return whole;
  }
  if (*first >= size) {
    return {RangeRequest::Kind::kUnsatisfiable, 0, 0};
  }
  const std::uint64_t end = last ? std::min(*last, size - 1) : size - 1;
  part.offset = *first;
  part.length = end - *first + 1;
  return part;
}

void TakeOverRanges(const httplib::Request& req) {
  // The request object belongs to the server loop and is not const there.
  const_cast<httplib::Request&>(req).ranges.clear();
}

constexpr std::size_t kWorkerThreads = 64;

void PrepareServer(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // The default of 5 requests per connection would make a client of many small files reconnect.
  server.set_keep_alive_max_count(kKeepAliveRequests);
  // One worker serves one keep-alive connection at a time; with the library's default of one per
  // core, a client with more connections than cores waits for the keep-alive time-out.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
}

void ShutdownConnections(int port) {
  // The library keeps no list of its connections; the open descriptors are that list. A socket
  // bound to our address and port with a peer is one we accepted: while the server's sockets hold
  // the port, the kernel gives it to no outgoing connection.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) {
      continue;
    }
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof(local);
    socklen_t peerSize = sizeof(peer);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
        local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
      continue;
    }
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
}

StaticFolder::StaticFolder(const std::filesystem::path& root) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    throw engine::FileNotFoundError("not a folder: " + root.string());
  }
  root_ = std::filesystem::canonical(root, ec);
  if (ec) {
    throw engine::FileNotFoundError("cannot resolve folder " + root.string() + ": " + ec.message());
  }
}

void StaticFolder::Answer(const httplib::Request& req, httplib::Response& res) const {
  TakeOverRanges(req);
  const auto relative = RelativePath(req.path);
  if (!relative) {
    res.status = 403;
    return;
  }
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(root_ / *relative, ec);
  if (ec) {
    res.status = 404;
    return;
  }
  if (!IsInside(root_, resolved)) {
    res.status = 403;
    return;
  }
  // O_NONBLOCK so that a FIFO in the folder cannot hang the thread in open().
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    res.status = 404;
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    res.status = 404;
    return;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const RangeRequest range = ParseRange(req.get_header_value("Range"), size);
  res.set_header("Accept-Ranges", "bytes");
  std::uint64_t offset = 0;
  std::uint64_t length = size;
  switch (range.kind) {
  case RangeRequest::Kind::kUnsatisfiable:
    ::close(fd);
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  case RangeRequest::Kind::kPart:
    offset = range.offset;
    length = range.length;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                        std::to_string(offset + length - 1) + "/" +
                                        std::to_string(size));
    break;
  case RangeRequest::Kind::kWhole:
    res.status = 200;
    break;
  }
  const std::string type = ContentType(resolved);
  if (length == 0) {
    ::close(fd);
    res.set_content("", type);
    return;
  }
  auto body = std::make_shared<FileBody>(fd, offset);
  res.set_content_provider(static_cast<std::size_t>(length), type,
                           [body](std::size_t at, std::size_t count, httplib::DataSink& sink) {
                             return body->Send(at, count, sink);
                           });
}

StaticServer::StaticServer(const std::filesystem::path& root, StaticServerOptions options)
    : folder_(root), options_(options) {
  PrepareServer(server_);
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    folder_.Answer(req, res);
  });
  if (options_.log != nullptr) {
    server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      const std::string bytes = req.method == "HEAD" ? "0" : res.get_header_value("Content-Length");
      std::string line = req.method + " " + LoggedPath(req.path) + " " +
                         std::to_string(res.status) + " " + (bytes.empty() ? "0" : bytes) + "\n";
      std::lock_guard lock(logMutex_);
      *options_.log << line << std::flush;
    });
  }
}

int StaticServer::Bind(int port) {
  int bound = -1;
  if (port == 0) {
    bound = server_.bind_to_any_port("127.0.0.1");
  } else if (server_.bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) {
    throw engine::IOError("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  port_ = bound;
  return bound;
}

void StaticServer::ListenAfterBind() {
  server_.listen_after_bind();
}

void StaticServer::WaitUntilListening() const {
  while (!server_.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void StaticServer::Stop() {
  server_.stop();
  if (port_ != 0) {
    ShutdownConnections(port_);
  }
}

} // namespace resource_server
