#include "tools/resource-server/static_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;

// A request head longer than this is answered as it stands (the library refuses it) and the
// connection closed.
constexpr std::size_t kMaxHeadSize = 64 * 1024;

// One client connection and what it sent that is not answered yet.
struct Connection {
  int fd = -1;
  std::string received;
  std::size_t scanned = 0;    // the search for the end of the head goes on from here
  Clock::time_point deadline; // for the request head now arriving
  std::uint64_t ticket = 0;   // tells this deadline from earlier ones
  std::size_t requests = 0;
  bool armedBefore = false; // in the epoll set
  bool peerClosed = false;  // the client sent all it will send
  std::string peerIp;       // looked up on first use
  int peerPort = 0;
};

// Where the request head at the start of `bytes` ends, just past its blank line; nothing while
// it is incomplete. `scanned` carries the search over from one call to the next.
std::optional<std::size_t> HeadEnd(std::string_view bytes, std::size_t& scanned) {
  const std::size_t lineEnd = bytes.find('\n');
  if (lineEnd != std::string_view::npos) {
    const std::size_t blank = bytes.find("\n\r\n", std::max(lineEnd, scanned));
    if (blank != std::string_view::npos) {
      return blank + 3;
    }
  }
  // The next search starts where the three bytes may begin.
  scanned = bytes.size() < 2 ? 0 : bytes.size() - 2;
  return std::nullopt;
}

bool IsNameOfRange(std::string_view line) {
  constexpr std::string_view kName = "range:";
  if (line.size() < kName.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) {
      return false;
    }
  }
  return true;
}

// Takes the Range header lines out of `head` and answers their values. The library refuses some
// headers with a bare 416 before any handler runs (numbers past 63 bits, a first byte after the
// last); without them it never judges a range, and the server's own parser reads them all.
std::vector<std::string> TakeRangeHeaders(std::string& head) {
  std::vector<std::string> values;
  const std::size_t requestLineEnd = head.find('\n');
  if (requestLineEnd == std::string::npos) {
    return values;
  }
  std::size_t at = requestLineEnd + 1;
  while (at < head.size()) {
    const std::size_t end = head.find('\n', at);
    if (end == std::string::npos) {
      break;
    }
    const std::string_view line(head.data() + at, end + 1 - at);
    // The library skips lines that do not end in CRLF, so they stay as they are.
    if (line.ends_with("\r\n") && IsNameOfRange(line)) {
      std::string_view value = line.substr(6, line.size() - 8);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      values.emplace_back(value);
      head.erase(at, line.size());
    } else {
      at = end + 1;
    }
  }
  return values;
}

// What the library reads and writes for one request: the request head as received (nothing
// beyond it: no request body is taken), and the connection's socket for the answer.
class HeadStream final : public httplib::Stream {
public:
  HeadStream(Connection& connection, std::string head)
      : connection_(connection), head_(std::move(head)) {}

  bool is_readable() const override { return at_ < head_.size(); }
  bool is_writable() const override { return !failed_; }

  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, head_.size() - at_);
    wantedMore_ = wantedMore_ || n < size;
    std::memcpy(ptr, head_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

  // Blocks for at most the socket's send time-out at a time.
  ssize_t write(const char* ptr, size_t size) override {
    std::size_t sent = 0;
    while (sent < size && !failed_) {
      const ssize_t n = ::send(connection_.fd, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        failed_ = true;
      }
    }
    return failed_ ? -1 : static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (connection_.peerIp.empty()) {
      Address(::getpeername, connection_.peerIp, connection_.peerPort);
    }
    ip = connection_.peerIp;
    port = connection_.peerPort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return connection_.fd; }

  [[nodiscard]] bool Failed() const { return failed_; }
  // Whether the library asked for more than the head: a request body, which the connection still
  // holds unread.
  [[nodiscard]] bool WantedMore() const { return wantedMore_; }

private:
  template <class Query> void Address(Query query, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    char text[INET6_ADDRSTRLEN] = {};
    if (query(connection_.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    if (address.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
      port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
      port = ntohs(v6.sin6_port);
    }
    ip = text;
  }

  Connection& connection_;
  std::string head_;
  std::size_t at_ = 0;
  bool failed_ = false;
  bool wantedMore_ = false;
};

} // namespace

class ConnectionPool;

// The library's server with connections of its own: the library accepts them and answers their
// requests, the pool below keeps them in between.
class ConnectionServer final : public httplib::Server {
public:
  explicit ConnectionServer(std::chrono::milliseconds requestTimeout);

  // Binds as the library does, then lets connections queue in numbers: the library's backlog of
  // 5 would drop a burst of new connections for a second.
  [[nodiscard]] int Bind(int port);

  // Answers the complete request heads that `connection` has sent, counting them in `requests`
  // (none while the first is still arriving); false when the connection is to be closed.
  bool Serve(Connection& connection);

private:
  // Called by the library's accept loop for each new connection, in place of serving it on one
  // thread for as long as it stays open.
  bool process_and_close_socket(socket_t sock) override;

  ConnectionPool* pool_ = nullptr; // of the running accept loop
};

// The connections of one run of the server. The answering threads wait together on one epoll
// set in which each waiting connection is armed for one event: the thread that gets it reads
// what arrived and, once the request head is complete, answers it, then arms the connection
// again. So a request wakes one thread, and a connection holds a thread only while its request
// is read or answered. A reaper thread closes a connection whose head has not arrived within
// the request time-out.
class ConnectionPool final : public httplib::TaskQueue {
public:
  ConnectionPool(ConnectionServer& server, std::size_t threads, Clock::duration requestTimeout);
  ~ConnectionPool() override;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The library's accept loop hands over each new connection here; adopting it is quick.
  void enqueue(std::function<void()> task) override { task(); }
  // Closes every connection, cutting answers in progress, and joins the threads.
  void shutdown() override;

  // Takes over the socket of a new connection.
  void Adopt(int fd);

private:
  struct Deadline {
    Clock::time_point at;
    int fd;
    std::uint64_t ticket;
  };

  void RunAnswers();
  void Handle(int fd);
  void Wait(std::unique_ptr<Connection> connection, bool newRequest);
  void RunReaper();
  void Close(std::unique_ptr<Connection> connection);
  void CloseLocked(const Connection& connection);

  ConnectionServer& server_;
  const Clock::duration requestTimeout_;
  int epoll_ = -1;
  int stop_ = -1; // an eventfd, readable from the end on, so that every thread wakes

  std::mutex mutex_; // guards the members below, and the epoll registrations
  std::condition_variable deadlinesChanged_;
  // The connections armed in the epoll set; an event for a connection missing here is stale.
  std::unordered_map<int, std::unique_ptr<Connection>> waiting_;
  std::deque<Deadline> deadlines_; // in order, since every wait lasts the same time
  std::unordered_set<int> open_;   // every connection's socket, to cut them at the end
  std::uint64_t tickets_ = 0;
  bool stopping_ = false;

  std::thread reaper_;
  std::vector<std::thread> answers_;
};

ConnectionServer::ConnectionServer(std::chrono::milliseconds requestTimeout) {
  PrepareServer(*this);
  new_task_queue = [this, requestTimeout] {
    pool_ = new ConnectionPool(*this, kWorkerThreads, requestTimeout);
    return pool_;
  };
}

int ConnectionServer::Bind(int port) {
  int bound = -1;
  if (port == 0) {
    bound = bind_to_any_port("127.0.0.1");
  } else if (bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound > 0) {
    ::listen(svr_sock_, SOMAXCONN);
  }
  return bound;
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  pool_->Adopt(sock);
  return true;
}

bool ConnectionServer::Serve(Connection& connection) {
  for (;;) {
    const auto end = HeadEnd(connection.received, connection.scanned);
    if (!end && connection.received.size() < kMaxHeadSize) {
      return !connection.peerClosed;
    }
    const std::size_t size = end ? *end : connection.received.size();
    std::string head = connection.received.substr(0, size);
    connection.received.erase(0, size);
    connection.scanned = 0;
    std::vector<std::string> ranges = TakeRangeHeaders(head);
    HeadStream stream(connection, std::move(head));
    const bool last = !end || ++connection.requests >= keep_alive_max_count_;
    bool closed = false;
    const bool answered = process_request(stream, last, closed, [&ranges](httplib::Request& req) {
      // Given back once the library has passed over them.
      for (auto& value : ranges) {
        req.headers.emplace("Range", std::move(value));
      }
    });
    if (!answered || closed || last || stream.Failed() || stream.WantedMore()) {
      return false;
    }
  }
}

ConnectionPool::ConnectionPool(ConnectionServer& server, std::size_t threads,
                               Clock::duration requestTimeout)
    : server_(server), requestTimeout_(requestTimeout), epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (epoll_ < 0 || stop_ < 0) {
    throw engine::IOError("cannot wait for connections: " + std::string(std::strerror(errno)));
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = stop_;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &event);
  reaper_ = std::thread([this] { RunReaper(); });
  answers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    answers_.emplace_back([this] { RunAnswers(); });
  }
}

ConnectionPool::~ConnectionPool() {
  shutdown();
  ::close(stop_);
  ::close(epoll_);
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    stopping_ = true;
    // Answers in progress fail at their next write instead of running to the end.
    for (const int fd : open_) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  deadlinesChanged_.notify_all();
  const std::uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof(one));
  reaper_.join();
  for (auto& thread : answers_) {
    thread.join();
  }
  std::lock_guard lock(mutex_);
  for (const auto& [fd, connection] : waiting_) {
    CloseLocked(*connection);
  }
  waiting_.clear();
}

void ConnectionPool::Adopt(int fd) {
  // An answer waits for a client that does not read for at most this long at a time, as the
  // library's own connections do.
  timeval timeout{};
  timeout.tv_sec = CPPHTTPLIB_WRITE_TIMEOUT_SECOND;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  {
    std::lock_guard lock(mutex_);
    open_.insert(fd);
  }
  Wait(std::move(connection), true);
}

void ConnectionPool::Wait(std::unique_ptr<Connection> connection, bool newRequest) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    CloseLocked(*connection);
    return;
  }
  const int fd = connection->fd;
  const auto now = Clock::now();
  if (newRequest) {
    connection->deadline = now + requestTimeout_;
    connection->ticket = ++tickets_;
    deadlines_.push_back({connection->deadline, fd, connection->ticket});
    if (deadlines_.size() == 1) {
      deadlinesChanged_.notify_one();
    }
  } else if (now >= connection->deadline) {
    // A request still arriving keeps its deadline, which may have passed while it was read.
    CloseLocked(*connection);
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.fd = fd;
  const int operation = connection->armedBefore ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  connection->armedBefore = true;
  // Armed under the lock, so that the thread that gets the event finds the connection here.
  if (::epoll_ctl(epoll_, operation, fd, &event) != 0) {
    CloseLocked(*connection);
    return;
  }
  waiting_[fd] = std::move(connection);
}

void ConnectionPool::RunAnswers() {
  for (;;) {
    epoll_event event{};
    const int count = ::epoll_wait(epoll_, &event, 1, -1);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 || event.data.fd == stop_) {
      return;
    }
    if (count == 1) {
      Handle(event.data.fd);
    }
  }
}

void ConnectionPool::Handle(int fd) {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(fd);
    if (it == waiting_.end()) {
      return; // the reaper closed it after the event came
    }
    connection = std::move(it->second);
    waiting_.erase(it);
  }
  // This thread alone has the connection now: its one event is spent until Wait arms it again.
  char buffer[16 * 1024];
  while (connection->received.size() < kMaxHeadSize) {
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got > 0) {
      connection->received.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      connection->peerClosed = true;
      break;
    }
  }
  const std::size_t answeredBefore = connection->requests;
  if (!server_.Serve(*connection)) {
    Close(std::move(connection));
    return;
  }
  // A head still arriving keeps its deadline; after an answer the next request gets a new one.
  const bool newRequest = connection->requests != answeredBefore;
  if (connection->received.empty()) {
    std::string().swap(connection->received); // idle connections keep no buffer
  }
  Wait(std::move(connection), newRequest);
}

void ConnectionPool::RunReaper() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (deadlines_.empty()) {
      deadlinesChanged_.wait(lock);
      continue;
    }
    const Deadline due = deadlines_.front();
    if (Clock::now() < due.at) {
      deadlinesChanged_.wait_until(lock, due.at);
      continue;
    }
    deadlines_.pop_front();
    // A connection that went on to another request has another ticket.
    const auto it = waiting_.find(due.fd);
    if (it != waiting_.end() && it->second->ticket == due.ticket) {
      CloseLocked(*it->second);
      waiting_.erase(it);
    }
  }
}

void ConnectionPool::Close(std::unique_ptr<Connection> connection) {
  std::lock_guard lock(mutex_);
  CloseLocked(*connection);
}

void ConnectionPool::CloseLocked(const Connection& connection) {
  // Under the lock, so that shutdown() never reaches a number that a new socket took over, and
  // an event for the closed socket finds nothing in `waiting_`.
  if (connection.armedBefore) {
    // Out of the epoll set first: a waiting thread may be looking at the socket just now (an end
    // that arrived while this one read), and if that look held the last reference, the socket
    // would stay open until that thread woke again, which may be never.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, connection.fd, nullptr);
  }
  open_.erase(connection.fd);
  ::close(connection.fd);
}

} // namespace detail

StaticServer::StaticServer(const std::filesystem::path& root, StaticServerOptions options)
    : folder_(root), options_(options),
      server_(std::make_unique<detail::ConnectionServer>(options_.requestTimeout)) {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    folder_.Answer(req, res);
  });
  if (options_.log != nullptr) {
    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      const std::string bytes = req.method == "HEAD" ? "0" : res.get_header_value("Content-Length");
      std::string line = req.method + " " + LoggedPath(req.path) + " " +
                         std::to_string(res.status) + " " + (bytes.empty() ? "0" : bytes) + "\n";
      std::lock_guard lock(logMutex_);
      *options_.log << line << std::flush;
    });
  }
}

StaticServer::~StaticServer() = default;

int StaticServer::Bind(int port) {
  const int bound = server_->Bind(port);
  if (bound <= 0) {
    throw engine::IOError("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  return bound;
}

void StaticServer::ListenAfterBind() {
  server_->listen_after_bind();
}

void StaticServer::WaitUntilListening() const {
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void StaticServer::Stop() {
  server_->stop();
}

} // namespace resource_server
