/*
 * Runs one HTTP request as a libcurl easy handle driven by the `HttpClient`. Sending freezes the
 * settings, builds the handle and attaches it; libcurl then calls back with header lines and body
 * bytes, which are gathered in the handler's receive buffer and passed on in full chunks. A
 * transfer that ends by itself goes through `FinishTransfer`, which delivers the rest and picks
 * the result; an abort goes through `FailDetached`. Both meet in `Done`, which completes the
 * operation. `stop_` records why a transfer must end, and once it is set the callbacks take no
 * more data.
 */
#include "engine/net/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/net/download_handler.h"
#include "engine/net/download_handler_buffer.h"
#include "engine/net/header_value.h"
#include "engine/net/http_client.h"
#include "engine/net/web_request_async_operation.h"

namespace engine::net {

namespace {

// libcurl may write up to CURL_ERROR_SIZE bytes into `curlError_`; the 256 repeats that array's
// size, so change both together.
static_assert(CURL_ERROR_SIZE <= 256, "the request's error buffer is too small for libcurl");

// libcurl hands the write callback at most 16 KiB; a larger receive buffer means fewer socket
// reads per chunk while one curl_multi_perform stays a few milliseconds long.
constexpr long kCurlBufferSize = 64 * 1024;
// One redirect more and libcurl fails the transfer, which ends as a ConnectionError with libcurl's
// own text.
constexpr long kMaxRedirects = 32;

constexpr const char* kAbortedText = "Request aborted";
constexpr const char* kTimeoutText = "Request timeout";
constexpr const char* kRefusedText = "Download handler refused the data";
constexpr const char* kDisposedText = "Download handler was disposed during the transfer";

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::string RequestResultName(RequestResult result) {
  switch (result) {
  case RequestResult::InProgress:
    return "InProgress";
  case RequestResult::Success:
    return "Success";
  case RequestResult::ConnectionError:
    return "ConnectionError";
  case RequestResult::ProtocolError:
    return "ProtocolError";
  case RequestResult::DataProcessingError:
    return "DataProcessingError";
  }
  return std::to_string(static_cast<int>(result));
}

WebRequest::WebRequest(std::string url, std::string method)
    : url_(std::move(url)), method_(std::move(method)) {}

WebRequest::~WebRequest() {
  Dispose();
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  auto request = std::make_shared<WebRequest>(std::move(url), kGet);
  request->handler_ = std::make_shared<DownloadHandlerBuffer>();
  return request;
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
  return std::make_shared<WebRequest>(std::move(url), kHead);
}

// Called first by the setters for address, method, headers, time-out and handler. The easy handle
// is built from these values at the send, so a later change would not reach the running transfer.
void WebRequest::CheckModifiable() const {
  if (sent_ || disposed_) {
    throw InvalidOperationError("The request has already been sent; it cannot be changed");
  }
}

void WebRequest::Url(std::string value) {
  CheckModifiable();
  url_ = std::move(value);
}

void WebRequest::Method(std::string value) {
  CheckModifiable();
  if (value.empty() || HasLineBreak(value)) {
    throw ArgumentError("Invalid HTTP method: \"" + value + "\"");
  }
  method_ = std::move(value);
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
  CheckModifiable();
  // A colon would end the name early on the wire, and a line break would start another header
  // line.
  if (name.empty() || HasLineBreak(name) || name.find(':') != std::string::npos) {
    throw ArgumentError("Invalid request header name: \"" + name + "\"");
  }
  if (HasLineBreak(value)) {
    throw ArgumentError("Invalid value for request header " + name);
  }
  for (auto& [n, v] : requestHeaders_) {
    if (EqualsIgnoreCase(n, name)) {
      // Only the value is replaced; place and spelling stay those of the first call. Setting
      // "Accept" and then "accept" leaves one entry named "Accept".
      v = value;
      return;
    }
  }
  requestHeaders_.emplace_back(name, value);
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
  for (const auto& [n, v] : requestHeaders_) {
    if (EqualsIgnoreCase(n, name)) {
      return v;
    }
  }
  return std::nullopt;
}

void WebRequest::Timeout(double seconds) {
  CheckModifiable();
  // Written as a negation so that NaN, for which every comparison is false, is rejected too.
  if (!(seconds >= 0)) {
    throw ArgumentError("A request time-out must not be negative");
  }
  timeout_ = seconds;
}

void WebRequest::DownloadHandler(std::shared_ptr<net::DownloadHandler> handler) {
  CheckModifiable();
  if (handler && handler->IsDisposed()) {
    throw ArgumentError("The download handler has been disposed");
  }
  handler_ = std::move(handler);
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
  // The optional tells "not seen yet" from "seen with an empty value": an empty value followed by
  // "b" gives ", b".
  std::optional<std::string> found;
  for (const auto& [n, v] : responseHeaders_) {
    if (EqualsIgnoreCase(n, name)) {
      if (found) {
        *found += ", ";
        *found += v;
      } else {
        found = v;
      }
    }
  }
  return found;
}

std::map<std::string, std::string> WebRequest::GetResponseHeaders() const {
  std::map<std::string, std::string> all;
  for (const auto& [n, v] : responseHeaders_) {
    // The map's own lookup is case-sensitive, so a linear search merges the spellings.
    // "Set-Cookie: a" and "set-cookie: b" become one entry "Set-Cookie" with "a, b"; the first
    // spelling stays as the key.
    auto it = std::find_if(all.begin(), all.end(),
                           [&n = n](const auto& e) { return EqualsIgnoreCase(e.first, n); });
    if (it == all.end()) {
      all.emplace(n, v);
    } else {
      it->second += ", " + v;
    }
  }
  return all;
}

float WebRequest::DownloadProgress() const {
  if (!sent_) {
    return 0;
  }
  if (done_) {
    return 1;
  }
  // A handler's own figure takes precedence even when the content length is known.
  if (handler_) {
    return handler_->GetProgress();
  }
  // Without a handler, 50 of 200 bytes give 0.25. The test for zero avoids a division by zero, and
  // the cap holds the result at 1 if more bytes arrive than were announced.
  if (contentLength_ && *contentLength_ > 0) {
    return std::min(1.0f,
                    static_cast<float>(downloadedBytes_) / static_cast<float>(*contentLength_));
  }
  return 0;
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
  if (disposed_) {
    throw InvalidOperationError("The request has been disposed");
  }
  if (sent_) {
    throw InvalidOperationError("The request has already been sent");
  }
  // Expired when no `std::shared_ptr` owns the request, for example when it lives on the stack.
  std::weak_ptr<WebRequest> self = weak_from_this();
  if (self.expired()) {
    throw InvalidOperationError("A request must be held by a std::shared_ptr to be sent");
  }
  // The client lookup and the handle come before `sent_` is set, so if either throws, the request
  // still counts as unsent and can be changed or sent again.
  HttpClient& client = HttpClient::Current();
  easy_ = MakeEasyHandle();
  sent_ = true;
  // The request owns the operation and the operation refers back weakly; a strong reference would
  // form a cycle and keep both alive.
  operation_ = std::make_shared<WebRequestAsyncOperation>(self);
  client_ = &client;
  client.Attach(*this, std::move(self), easy_);
  return operation_;
}

// Translates the settings into a new easy handle, which the caller owns. libcurl copies the string
// options, but keeps plain pointers to the error buffer, the header list and this request, so
// these must stay in place until the handle is cleaned up.
void* WebRequest::MakeEasyHandle() {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    throw InvalidOperationError("libcurl could not make a transfer handle");
  }
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  // Keeps libcurl from using signals for its time-outs, which would affect the whole process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError_.data());
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlBufferSize);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Both lists are needed: the first limits the address itself, the second the targets of
  // redirects.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  if (method_ == kGet) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method_ == kHead) {
    // HEAD needs this option rather than a custom method name, which would leave libcurl waiting
    // for a body that never comes. The comparison is case-sensitive.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  for (const auto& [name, value] : requestHeaders_) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // On failure the append returns null and leaves the old list as it was, so the result is
    // checked before it replaces `headerList_`; otherwise the old list would leak.
    curl_slist* grown = curl_slist_append(headerList_, line.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(headerList_);
      headerList_ = nullptr;
      // The handle is not in `easy_` yet, so nothing else would free it.
      curl_easy_cleanup(easy);
      throw InvalidOperationError("Out of memory for the request headers");
    }
    headerList_ = grown;
  }
  if (headerList_ != nullptr) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList_);
  }
  if (timeout_ > 0) {
    // Rounded up, because 0 means no limit to libcurl: 0.0004 s becomes 1 ms, and 1.5 s becomes
    // 1500 ms.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     std::max(1L, static_cast<long>(std::ceil(timeout_ * 1000.0))));
  }
  return easy;
}

std::size_t WebRequest::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<WebRequest*>(self)->HeaderLine(std::string_view(data, size * count));
}

std::size_t WebRequest::OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<WebRequest*>(self)->Body(reinterpret_cast<const std::uint8_t*>(data),
                                              size * count);
}

// Takes one raw header line. It answers the full length, line ending included, even for lines it
// ignores, since any other count makes libcurl fail the transfer.
std::size_t WebRequest::HeaderLine(std::string_view line) {
  if (stop_ != Stop::None) {
    return 0;
  }
  std::size_t consumed = line.size();
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  if (text.starts_with("HTTP/")) {
    // A new answer (after a redirect or a 100 Continue): only the last one's headers count.
    statusLine_ = std::string(TrimHeaderValue(text));
    responseHeaders_.clear();
  } else if (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    // A line that starts with a blank continues the previous header's value, joined by one space.
    // Without a previous header there is nothing to continue, and it is dropped.
    if (!responseHeaders_.empty()) {
      responseHeaders_.back().second += " ";
      responseHeaders_.back().second += TrimHeaderValue(text);
    }
  } else if (auto colon = text.find(':'); colon != std::string_view::npos && colon > 0) {
    responseHeaders_.emplace_back(std::string(TrimHeaderValue(text.substr(0, colon))),
                                  std::string(TrimHeaderValue(text.substr(colon + 1))));
  }
  return consumed;
}

// Runs one call into the handler and answers whether it returned without an exception.
template <class F> bool WebRequest::Guarded(F&& call) {
  // A handler's exception must not cross libcurl's C frames; it ends the transfer instead.
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    Logger::LogException(e);
    handlerError_ = e.what();
  } catch (...) {
    handlerError_ = "Download handler failed with an unknown exception";
    Logger::LogError(handlerError_);
  }
  // An earlier reason stays: a handler that aborts the request and then throws leaves it aborted.
  if (stop_ == Stop::None) {
    stop_ = Stop::HandlerFailed;
  }
  return false;
}

// Runs once per transfer, at the first body bytes or, for an answer without a body, at the end.
// Waiting until then means that the headers of a redirect are not reported as the final ones.
void WebRequest::DeliverHeaders() {
  if (headersDelivered_) {
    return;
  }
  headersDelivered_ = true;
  curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &responseCode_);
  auto header = GetResponseHeader("Content-Length");
  if (!header) {
    return;
  }
  // Repeated headers arrive joined, so two lengths of 10 read "10, 10" and take the fallback
  // below. libcurl reports -1 when it knows no length, and `contentLength_` then stays empty.
  contentLength_ = ParseHeaderDecimal(TrimHeaderValue(*header));
  if (!contentLength_) {
    // Not plain digits: fall back on what libcurl made of it, if anything.
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) {
      contentLength_ = static_cast<std::uint64_t>(length);
    }
  }
  auto handler = handler_;
  if (contentLength_ && handler && !handler->IsDisposed()) {
    Guarded([&] { handler->ReceiveContentLengthHeader(*contentLength_); });
  }
}

// Passes one chunk to the handler, reports its size and duration to the client, and sets `stop_`
// when the transfer must not go on.
bool WebRequest::HandOver(net::DownloadHandler& handler, const std::uint8_t* data,
                          std::size_t length) {
  if (handler.IsDisposed()) {
    stop_ = Stop::HandlerDisposed;
    return false;
  }
  bool accepted = false;
  HttpClient* client = client_; // the handler may end the transfer
  const double start = client != nullptr ? client->Now() : 0;
  const bool ran = Guarded([&] { accepted = handler.ReceiveData(data, static_cast<int>(length)); });
  if (client != nullptr) {
    client->HandedOver(length, client->Now() - start);
  }
  if (!ran) {
    return false;
  }
  // Checked before `accepted`, so an abort from inside the handler is not overwritten with a
  // refusal.
  if (stop_ != Stop::None) {
    return false; // aborted or disposed from inside the handler
  }
  if (!accepted) {
    stop_ = Stop::Refused;
    return false;
  }
  return true;
}

// libcurl's body callback: the full length means taken, 0 ends the transfer with
// CURLE_WRITE_ERROR, and the pause code keeps the bytes for later.
std::size_t WebRequest::Body(const std::uint8_t* data, std::size_t length) {
  if (stop_ != Stop::None) {
    return 0;
  }
  auto handler = handler_; // the handler may drop the request's reference to itself
  if (handler && client_ != nullptr) {
    // Past the step's budget the transfer pauses: libcurl keeps these bytes and hands them over
    // again, first of all, when the client resumes it.
    const std::size_t bufferSize = handler->receiveBuffer_.size();
    // Counts only what would reach the handler now, in whole buffers. With a buffer of 1000, 700
    // filled and 1500 arriving, 2200 / 1000 * 1000 gives 2000, and 200 stay buffered.
    const std::size_t handOver =
        bufferSize == 0 ? length : (bufferFill_ + length) / bufferSize * bufferSize;
    // Must come before anything is stored or counted, because the same bytes arrive again after
    // the pause and would otherwise count twice.
    if (!client_->MayHandOver(handOver)) {
      client_->Paused(easy_);
      return CURL_WRITEFUNC_PAUSE;
    }
  }
  DeliverHeaders();
  if (stop_ != Stop::None) {
    return 0;
  }
  downloadedBytes_ += length;
  if (!handler) {
    return length;
  }
  // Read anew after each hand-over: the handler may exchange the buffer for one of the same size.
  std::vector<std::uint8_t>& buffer = handler->receiveBuffer_;
  // Without a receive buffer the handler gets libcurl's own memory, in pieces of whatever size
  // arrives.
  if (buffer.empty()) {
    return HandOver(*handler, data, length) ? length : 0;
  }
  std::size_t left = length;
  while (left > 0) {
    std::size_t take = std::min(left, buffer.size() - bufferFill_);
    std::memcpy(buffer.data() + bufferFill_, data, take);
    bufferFill_ += take;
    data += take;
    left -= take;
    if (bufferFill_ == buffer.size()) {
      // Emptied before the call, so the chunk no longer counts as pending while the handler runs.
      bufferFill_ = 0;
      if (!HandOver(*handler, buffer.data(), buffer.size())) {
        return 0;
      }
    }
  }
  return length;
}

// Hands over the last, partly filled chunk: a body of 2500 bytes with a buffer of 1000 leaves 500
// for here.
bool WebRequest::FlushBuffer() {
  auto handler = handler_;
  if (!handler || bufferFill_ == 0) {
    return true;
  }
  std::size_t filled = std::exchange(bufferFill_, 0);
  return HandOver(*handler, handler->receiveBuffer_.data(), filled);
}

void WebRequest::FinishTransfer(int curlCode) {
  client_ = nullptr; // from here on Abort has nothing to stop
  auto code = static_cast<CURLcode>(curlCode);
  curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &responseCode_);
  // Covers answers without body bytes, such as those to HEAD. It has to precede the release, since
  // it queries the handle.
  if (stop_ == Stop::None && responseCode_ != 0) {
    DeliverHeaders();
  }
  // The buffer stays empty when libcurl has no details; its general text for the code serves then.
  std::string curlText = curlError_[0] != '\0' ? std::string(curlError_.data())
                                               : std::string(curl_easy_strerror(code));
  ReleaseEasyHandle();

  // What arrived before a failure is still handed over, so a resumable download keeps it.
  if (stop_ == Stop::None) {
    FlushBuffer();
  }
  auto handler = handler_;
  // The status plays no part here, so the handler completes the body of a 404 as well.
  if (code == CURLE_OK && stop_ == Stop::None && handler) {
    if (handler->IsDisposed()) {
      stop_ = Stop::HandlerDisposed;
    } else {
      handler->done_ = true;
      Guarded([&] { handler->CompleteContent(); });
    }
  }

  // A callback that answers 0 surfaces as CURLE_WRITE_ERROR, so with `stop_` set that code means
  // the handler ended the transfer. Any other failure stays a connection error, even if the
  // handler then refuses the last chunk.
  bool handlerEnded = stop_ != Stop::None && (code == CURLE_OK || code == CURLE_WRITE_ERROR);
  if (handlerEnded || code == CURLE_OK) {
    // The status is tested before the handler's outcome: a 404 whose body was refused is still a
    // ProtocolError.
    if (responseCode_ >= 400) {
      Done(RequestResult::ProtocolError,
           statusLine_.empty() ? "HTTP error " + std::to_string(responseCode_) : statusLine_);
    } else if (!handlerEnded) {
      Done(RequestResult::Success, {});
    } else if (stop_ == Stop::HandlerFailed) {
      Done(RequestResult::DataProcessingError, handlerError_);
    } else {
      Done(RequestResult::DataProcessingError,
           stop_ == Stop::HandlerDisposed ? kDisposedText : kRefusedText);
    }
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    Done(RequestResult::ConnectionError, kTimeoutText);
  } else {
    Done(RequestResult::ConnectionError, curlText);
  }
}

void WebRequest::FailDetached(std::string error) {
  // Set first, so a callback still running or yet to come takes no more data.
  stop_ = Stop::Aborted;
  if (client_ != nullptr) {
    // The client frees the handle, later when libcurl is running a callback right now.
    client_->Detach(easy_, headerList_);
    // The client now owns the handle and the list; clearing the pointers prevents a second release
    // here.
    client_ = nullptr;
    easy_ = nullptr;
    headerList_ = nullptr;
  } else {
    ReleaseEasyHandle();
  }
  Done(RequestResult::ConnectionError, std::move(error));
}

// The outcome is stored before the operation completes, so whatever reacts to the completion reads
// final values.
void WebRequest::Done(RequestResult result, std::string error) {
  result_ = result;
  error_ = std::move(error);
  done_ = true;
  if (auto operation = operation_) {
    operation->Finish();
  }
}

void WebRequest::ReleaseEasyHandle() {
  // The handle goes first because it still points to the header list.
  if (easy_ != nullptr) {
    curl_easy_cleanup(static_cast<CURL*>(easy_));
    easy_ = nullptr;
  }
  if (headerList_ != nullptr) {
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
  }
}

void WebRequest::Abort() {
  // `client_` is null once `FinishTransfer` has begun, so an abort from a handler's last callbacks
  // changes nothing.
  if (!sent_ || done_ || client_ == nullptr) {
    return;
  }
  FailDetached(kAbortedText);
}

void WebRequest::Dispose() {
  if (disposed_) {
    return;
  }
  // Set before the abort and the handler's disposal, so a nested call returns at once.
  disposed_ = true;
  // Ends the transfer before the handler is disposed, so no more data goes to a disposed handler.
  Abort();
  auto handler = std::move(handler_);
  handler_.reset();
  if (disposeHandler_ && handler) {
    handler->Dispose();
  }
}

} // namespace engine::net
