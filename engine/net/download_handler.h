#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine::net {

class WebRequest;

/// Receives the body of a `WebRequest`. The HTTP client calls the virtual operations on the main
/// thread, inside the frame loop (its frame hook or its idle wait), never from another thread:
/// first `ReceiveContentLengthHeader` (only when the answer has a Content-Length: its plain digits,
/// else the number libcurl reads from its leading digits; libcurl itself refuses a value without
/// digits, ending the request with ConnectionError), then `ReceiveData` per chunk, also for an
/// error status (the request's code and headers are readable by then), then `CompleteContent`
/// when the whole body arrived and was accepted. A handler that throws from one of them ends the
/// transfer; the exception is logged.
class DownloadHandler {
public:
  virtual ~DownloadHandler() = default;
  DownloadHandler(const DownloadHandler&) = delete;
  DownloadHandler& operator=(const DownloadHandler&) = delete;

  /// The body as the handler keeps it (`GetData`); empty when it keeps none.
  [[nodiscard]] std::vector<std::uint8_t> Data() { return GetData(); }
  /// The body as text (`GetText`); empty when the handler keeps none.
  [[nodiscard]] std::string Text() { return GetText(); }
  /// Whether the transfer feeding this handler ran to its end (set before `CompleteContent`).
  [[nodiscard]] bool IsDone() const { return done_; }
  /// Releases the handler: it receives no further callbacks, and a transfer still feeding it ends
  /// as if it refused the data. Repeated calls do nothing. Not virtual: a class may add its own.
  void Dispose() { disposed_ = true; }
  /// Whether `Dispose` ran.
  [[nodiscard]] bool IsDisposed() const { return disposed_; }
  /// The preallocated receive buffer; empty when each chunk comes in a buffer of its own.
  [[nodiscard]] const std::vector<std::uint8_t>& ReceiveBuffer() const { return receiveBuffer_; }

  /// One chunk of the body: `length` bytes at `data`, valid only during the call (with a
  /// preallocated buffer, `data` is that buffer). Answer false to refuse it and end the transfer.
  /// By default the chunk is accepted and dropped.
  virtual bool ReceiveData(const std::uint8_t* data, int length);
  /// The body's length from the response's Content-Length. By default passes it on, cut to
  /// signed 32 bits, to `ReceiveContentLength`.
  virtual void ReceiveContentLengthHeader(std::uint64_t contentLength);
  /// Deprecated receiver of the content length as a signed 32-bit number; does nothing by default.
  virtual void ReceiveContentLength(int contentLength);
  /// The whole body has arrived and every chunk was accepted; not called when the transfer fails.
  virtual void CompleteContent();
  /// Progress of the download from 0 to 1; 0 by default.
  virtual float GetProgress();
  /// The received body; empty by default.
  virtual std::vector<std::uint8_t> GetData();
  /// The received body as UTF-8 text; by default the bytes of `GetData` unchanged.
  virtual std::string GetText();

protected:
  /// A handler that gets each chunk in a buffer of its own.
  DownloadHandler() = default;
  /// A handler whose chunks are handed over in `preallocatedBuffer`, filled as far as the data
  /// allows. ArgumentError when it is empty or larger than a signed 32-bit length.
  explicit DownloadHandler(std::vector<std::uint8_t> preallocatedBuffer);
  /// Takes the receive buffer back, for another handler to reuse; the handler is left without one.
  /// Only once the transfer that fed the handler has ended.
  [[nodiscard]] std::vector<std::uint8_t> TakeReceiveBuffer() {
    return std::exchange(receiveBuffer_, {});
  }
  /// From inside `ReceiveData`, with a chunk that came in the receive buffer: takes the buffer,
  /// and with it the chunk, which stays valid as long as the caller keeps it; the next chunks come
  /// in `next`. ArgumentError unless `next` is as large as the receive buffer.
  [[nodiscard]] std::vector<std::uint8_t> ExchangeReceiveBuffer(std::vector<std::uint8_t> next);

private:
  friend class WebRequest;

  std::vector<std::uint8_t> receiveBuffer_;
  bool done_ = false;
  bool disposed_ = false;
};

} // namespace engine::net
