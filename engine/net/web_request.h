#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct curl_slist;

namespace engine::net {

class DownloadHandler;
class HttpClient;
class WebRequestAsyncOperation;

/// How a request ended, with its fixed values; `InProgress` until it is done.
enum class RequestResult : int {
  InProgress = 0,
  Success = 1,
  ConnectionError = 2,
  ProtocolError = 3,
  DataProcessingError = 4,
};

/// "InProgress", "Success", "ConnectionError", "ProtocolError", "DataProcessingError"; other values
/// give their decimal number.
[[nodiscard]] std::string RequestResultName(RequestResult result);

/// One HTTP request (GET, HEAD or another method without a body) on the player's `HttpClient`.
/// Hold it by `std::shared_ptr`; it runs while it is held: releasing the last reference while it
/// runs aborts it, as `Dispose` does. Redirects are followed (up to 32); https verifies the peer
/// against the system's CA store.
///
/// Results: `Success` for a complete answer with a status below 400; `ProtocolError` for a status
/// of 400 or more (the body still goes to the handler, and a handler that refuses it or fails does
/// not change the kind); `DataProcessingError` when the handler refused a chunk, threw, or was
/// disposed while the status was below 400; `ConnectionError` for everything that keeps the
/// answer from arriving whole (no connection, reset, time-out "Request timeout", `Abort` "Request
/// aborted"). `Error()` is empty on success, the status line ("HTTP/1.1 404 Not Found") on a
/// protocol error, and the reason otherwise.
class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
  /// The method of `Get`.
  static constexpr const char* kGet = "GET";
  /// The method of `Head`: headers only, no body.
  static constexpr const char* kHead = "HEAD";

  /// A request for `url` with `method`, without a download handler (the body is dropped).
  explicit WebRequest(std::string url = {}, std::string method = kGet);
  /// Disposes the request (see `Dispose`).
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  /// A GET request whose body is kept in memory by a `DownloadHandlerBuffer`.
  [[nodiscard]] static std::shared_ptr<WebRequest> Get(std::string url);
  /// A HEAD request without a download handler.
  [[nodiscard]] static std::shared_ptr<WebRequest> Head(std::string url);

  /// The address. The setter throws InvalidOperationError once the request has been sent.
  [[nodiscard]] const std::string& Url() const { return url_; }
  void Url(std::string value);
  /// The HTTP method ("GET", "HEAD", ...). The setter throws once the request has been sent.
  [[nodiscard]] const std::string& Method() const { return method_; }
  void Method(std::string value);

  /// Sets (or replaces, matching the name without case) a request header. ArgumentError for an
  /// empty name or a name or value with a line break or a name with a colon; InvalidOperationError
  /// once sent.
  void SetRequestHeader(const std::string& name, const std::string& value);
  /// A request header set earlier, matched without case; nullopt when not set.
  [[nodiscard]] std::optional<std::string> GetRequestHeader(std::string_view name) const;

  /// Seconds from the start of the transfer (the send) by which the request must be complete,
  /// measured by libcurl on the steady clock, so it holds in real time whatever the frame clock
  /// does; 0 means no limit. A request not complete by then is aborted and fails with
  /// ConnectionError and "Request timeout". ArgumentError when negative; InvalidOperationError once
  /// sent.
  [[nodiscard]] double Timeout() const { return timeout_; }
  void Timeout(double seconds);

  /// The handler that receives the body; null drops the body. Shared: the request keeps it alive.
  /// The setter throws InvalidOperationError once sent and ArgumentError for a disposed handler.
  [[nodiscard]] std::shared_ptr<net::DownloadHandler> DownloadHandler() const { return handler_; }
  void DownloadHandler(std::shared_ptr<net::DownloadHandler> handler);
  /// Whether `Dispose` (and the destruction of the request) also disposes the handler; true by
  /// default.
  [[nodiscard]] bool DisposeDownloadHandlerOnDispose() const { return disposeHandler_; }
  void DisposeDownloadHandlerOnDispose(bool value) { disposeHandler_ = value; }

  /// Starts the request on the current player's HTTP client (once per request) and answers its
  /// operation. The result may be dropped: the request runs while the request itself is held.
  /// InvalidOperationError when already sent, disposed, not held by a `std::shared_ptr`, or when
  /// no player is running.
  std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();
  /// Stops a running request: it fails at once with ConnectionError and "Request aborted", and
  /// its handler gets no further callback. Does nothing before the send or once done.
  void Abort();
  /// Aborts the request if it runs, disposes the handler when `DisposeDownloadHandlerOnDispose`
  /// is set, and lets go of it. The request cannot be sent afterwards; repeated calls do nothing.
  void Dispose();

  /// Whether the request has finished, in any way.
  [[nodiscard]] bool IsDone() const { return done_; }
  /// How the request ended; `InProgress` until done.
  [[nodiscard]] RequestResult Result() const { return result_; }
  /// Why the request failed; empty while it runs and on success.
  [[nodiscard]] const std::string& Error() const { return error_; }
  /// The status code of the last answer (after redirects); 0 until an answer arrived.
  [[nodiscard]] long ResponseCode() const { return responseCode_; }
  /// A header of the last answer, matched without case (repeated headers joined with ", ");
  /// nullopt when the answer had none.
  [[nodiscard]] std::optional<std::string> GetResponseHeader(std::string_view name) const;
  /// Every header of the last answer by its name as sent (repeated headers joined with ", ").
  [[nodiscard]] std::map<std::string, std::string> GetResponseHeaders() const;
  /// Bytes of the body received so far.
  [[nodiscard]] std::uint64_t DownloadedBytes() const { return downloadedBytes_; }
  /// Progress from 0 to 1: the handler's `GetProgress` while it runs (bytes over the content length
  /// without a handler), 1 once done, 0 before the send.
  [[nodiscard]] float DownloadProgress() const;

private:
  friend class HttpClient;
  enum class Stop { None, Aborted, Refused, HandlerFailed, HandlerDisposed };

  void CheckModifiable() const;
  void* MakeEasyHandle();
  // libcurl callbacks (inside curl_multi_perform).
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
  std::size_t HeaderLine(std::string_view line);
  std::size_t Body(const std::uint8_t* data, std::size_t length);
  // Delivery to the handler; false when the transfer must end.
  void DeliverHeaders();
  bool HandOver(net::DownloadHandler& handler, const std::uint8_t* data, std::size_t length);
  bool FlushBuffer();
  template <class F> bool Guarded(F&& call);
  // Endings. The client calls FinishTransfer once the handle has left the multi handle.
  void FinishTransfer(int curlCode);
  void FailDetached(std::string error);
  void Done(RequestResult result, std::string error);
  void ReleaseEasyHandle();

  std::string url_;
  std::string method_;
  std::vector<std::pair<std::string, std::string>> requestHeaders_;
  double timeout_ = 0;
  std::shared_ptr<net::DownloadHandler> handler_;
  bool disposeHandler_ = true;

  bool sent_ = false;
  bool done_ = false;
  bool disposed_ = false;
  RequestResult result_ = RequestResult::InProgress;
  std::string error_;
  long responseCode_ = 0;
  std::string statusLine_;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;
  std::uint64_t downloadedBytes_ = 0;
  std::optional<std::uint64_t> contentLength_;
  std::shared_ptr<WebRequestAsyncOperation> operation_;

  // The transfer while it runs.
  HttpClient* client_ = nullptr;
  void* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  bool headersDelivered_ = false;
  std::size_t bufferFill_ = 0;
  Stop stop_ = Stop::None;
  std::string handlerError_;
  std::array<char, 256> curlError_{};
};

} // namespace engine::net
