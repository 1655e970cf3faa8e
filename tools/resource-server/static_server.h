#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace resource_server {

namespace detail {
class ConnectionServer;
} // namespace detail

/// What a Range header asks of a body of a known size.
struct RangeRequest {
  enum class Kind {
    kWhole,        // no Range header, or one this server ignores (several ranges)
    kPart,         // one satisfiable range: [offset, offset + length)
    kUnsatisfiable // the range starts past the end
  };
  Kind kind = Kind::kWhole;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

/// Reads a Range header value ("bytes=N-", "bytes=N-M", "bytes=-N") against a body of `size`
/// bytes; an end past the last byte is clamped to it.
[[nodiscard]] RangeRequest ParseRange(std::string_view header, std::uint64_t size);

/// Turns off the library's own range slicing for this request, so that the response goes out
/// exactly as the handler wrote it (the library would slice even a 200 and cannot answer 416).
void TakeOverRanges(const httplib::Request& req);

/// Settings shared by the project's servers: a port of their own (the library's default
/// SO_REUSEPORT would let two servers share one) and connections kept for many requests.
void PrepareServer(httplib::Server& server);

/// Shuts down the connections this process accepted on 127.0.0.1:`port`. The library lets an idle
/// keep-alive connection hold a worker for seconds after stop(); this ends them at once.
void ShutdownConnections(int port);

/// Answers GET and HEAD from the files of one folder: Content-Length, single ranges (206, or 416
/// past the end), 404 for folders and missing files, 403 for paths that leave the folder
/// (".." segments, symbolic links pointing outside). Bodies stream from the file in blocks.
class StaticFolder {
public:
  /// `root` must be an existing folder; throws engine::FileNotFoundError otherwise.
  explicit StaticFolder(const std::filesystem::path& root);

  /// Fills `res` for `req`; safe to call from several server threads at once.
  void Answer(const httplib::Request& req, httplib::Response& res) const;

  /// The folder served, with symbolic links resolved.
  [[nodiscard]] const std::filesystem::path& Root() const { return root_; }

private:
  std::filesystem::path root_;
};

/// Options of a StaticServer.
struct StaticServerOptions {
  /// Where to write one line per request ("GET /a.bin 206 1024"); null for no log.
  std::ostream* log = nullptr;
  /// How long a connection may take to send a whole request head, counted from when it is ready
  /// for one (accepted, or its last answer sent); then it is closed. Idle and slow clients hold no
  /// answering thread meanwhile.
  std::chrono::milliseconds requestTimeout{5000};
};

/// A server on 127.0.0.1 that answers every request from one folder through StaticFolder. Its 64
/// threads wait together for whichever connection sends something, and a connection holds one
/// only while its request is read or answered, so open connections, however many and however
/// slow, never keep a new client waiting. Range headers are read by ParseRange alone.
class StaticServer {
public:
  /// `root` must be an existing folder; throws engine::FileNotFoundError otherwise.
  StaticServer(const std::filesystem::path& root, StaticServerOptions options = {});
  ~StaticServer();
  StaticServer(const StaticServer&) = delete;
  StaticServer& operator=(const StaticServer&) = delete;

  /// Binds 127.0.0.1 on `port` (0: one the system chooses) and returns the port bound;
  /// throws engine::IOError when the port cannot be bound. Connections queue from here on.
  [[nodiscard]] int Bind(int port = 0);
  /// Binds a port the system chooses and returns it.
  [[nodiscard]] int BindAnyPort() { return Bind(0); }
  /// Accepts and answers connections until Stop(); call after Bind(), usually on its own thread.
  void ListenAfterBind();
  /// Returns once ListenAfterBind() is accepting, so that a Stop() from then on is not lost.
  void WaitUntilListening() const;
  /// Makes ListenAfterBind() return, cutting transfers in progress and idle connections. Call
  /// after WaitUntilListening().
  void Stop();

private:
  StaticFolder folder_;
  StaticServerOptions options_;
  std::unique_ptr<detail::ConnectionServer> server_;
  std::mutex logMutex_;
};

} // namespace resource_server
