#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace resource_server {
class StaticFolder;
} // namespace resource_server

namespace testing_support {

/// One request as the test server received it.
struct LoggedRequest {
  std::string method; // "GET" or "HEAD"
  std::string path;   // decoded, without the query
  std::string range;  // the Range header; empty when absent
};

/// An HTTP server on 127.0.0.1 with a port the system chooses, serving on background threads from
/// construction to destruction (a scope guard). Handlers run on the server's threads. Responses go
/// out exactly as a handler writes them: a 200 to a ranged request is sent whole, not sliced.
class TestServer {
public:
  /// httplib's handler; `req.matches` holds the groups of the pattern that matched.
  using Handler = httplib::Server::Handler;

  /// Binds and starts serving; returns once connections are accepted. Throws engine::IOError when
  /// no port can be bound.
  TestServer();
  /// Stop().
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  /// The port bound.
  [[nodiscard]] int Port() const { return port_; }
  /// "http://127.0.0.1:PORT" followed by `path` (which starts with "/").
  [[nodiscard]] std::string Url(const std::string& path) const;

  /// Answers the GET and HEAD that no handler takes from the files of `root`, as resource-server
  /// does (Content-Length, single ranges with 206 or 416, 404, 403 outside the folder).
  TestServer& ServeFolder(const std::filesystem::path& root);
  /// Answers GET, and HEAD when no Head handler matches, for paths that wholly match the ECMAScript
  /// `pattern`. Handlers are tried in the order added; may be called while serving.
  TestServer& Get(const std::string& pattern, Handler handler);
  /// Answers HEAD for paths that wholly match `pattern`, before any Get handler.
  TestServer& Head(const std::string& pattern, Handler handler);

  /// Every request that reached a handler or the folder, in order of arrival. The library itself
  /// answers a malformed Range header with 416 before this log sees the request.
  [[nodiscard]] std::vector<LoggedRequest> RequestLog() const;
  /// How many logged requests had `path`.
  [[nodiscard]] std::size_t RequestCount(const std::string& path) const;

  /// Waits up to `delay` inside a handler, less when the server stops; false when it stopped.
  bool Sleep(std::chrono::milliseconds delay) const;
  /// Stops accepting, cuts transfers in progress and idle connections, and joins the server's
  /// threads; later connections are refused. Idempotent.
  void Stop();

  /// Fault staging. Answers `status` with `body` (also to ranged requests: no slicing).
  [[nodiscard]] static Handler Respond(int status, std::string body,
                                       std::string contentType = "application/octet-stream");
  /// Answers `status` with `body` and `headers` besides (a Content-Range of the test's choosing,
  /// say), also to ranged requests: no slicing.
  [[nodiscard]] static Handler RespondWith(int status, std::string body, httplib::Headers headers);
  /// Announces all of `body` in Content-Length, sends its first `sent` bytes, then drops the
  /// connection.
  [[nodiscard]] static Handler DropAfter(std::string body, std::size_t sent);
  /// Sends `body` with "Content-Length: `value`" (say "abc") and ends it by closing the connection.
  [[nodiscard]] static Handler BadContentLength(std::string body, std::string value);
  /// Sends `body` chunked, so without any Content-Length.
  [[nodiscard]] static Handler Chunked(std::string body,
                                       std::string contentType = "application/octet-stream");
  /// Runs `handler` after `delay`; the server stopping cuts the wait short. The server must
  /// outlive the handler.
  [[nodiscard]] Handler Late(std::chrono::milliseconds delay, Handler handler) const;
  /// Announces all of `body`, sends its first `sent` bytes, then stalls until the server stops.
  [[nodiscard]] Handler StallAfter(std::string body, std::size_t sent) const;

private:
  struct Route {
    std::regex pattern;
    Handler handler;
  };

  void Dispatch(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_; // guards the members below
  mutable std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<Route> gets_;
  std::vector<Route> heads_;
  std::shared_ptr<const resource_server::StaticFolder> folder_;
  std::vector<LoggedRequest> log_;
};

} // namespace testing_support
