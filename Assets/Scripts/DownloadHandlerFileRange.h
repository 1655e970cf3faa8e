#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/delegate.h"
#include "engine/io/file_stream.h"
#include "engine/net/download_handler_script.h"
#include "engine/net/web_request.h"

namespace download_detail {

/// The outside view of an event raised by `Owner`: others may subscribe and unsubscribe, only
/// the owner raises it.
template <class Owner, class Signature> class Event {
public:
  using Callback = engine::Delegate<Signature>;

  /// Appends `callback` to the subscribers; an empty one adds nothing.
  Event& operator+=(const Callback& callback) {
    callback_ += callback;
    return *this;
  }
  /// Removes the last subscription of `callback`; nothing happens when it is not subscribed.
  Event& operator-=(const Callback& callback) {
    callback_ -= callback;
    return *this;
  }
  /// Whether anyone is subscribed.
  [[nodiscard]] bool HasSubscribers() const { return !callback_.IsEmpty(); }

private:
  friend Owner;
  Callback callback_;
};

} // namespace download_detail

/// A download handler that appends the body of one GET to a local file, asking the server only
/// for the bytes the file still lacks (a "Range" header from the file's length). Only the answer
/// asked for reaches the file: a 206 whose Content-Range starts at the file's length is appended,
/// a 200 replaces the file; the body of any other answer is refused and the file left as it was.
/// It keeps the sizes, a speed sampled at most once a second of game time and the progress of this
/// transfer; nothing of the body stays in memory. Attach it to the request it was made for; main
/// thread only.
class DownloadHandlerFileRange : public engine::net::DownloadHandlerScript {
public:
  /// Bytes of the receive buffer, allocated once per handler; the HTTP client fills it before
  /// each hand-over.
  static constexpr std::size_t kReceiveBufferSize = 1048576;

  /// Opens `path` for appending (write only, created when missing), measures it and sets
  /// "Range: bytes=<length>-" on `request`, which it watches without keeping alive. Throws as
  /// `engine::io::FileStream` does when the file cannot be opened, ArgumentError for a null
  /// request.
  DownloadHandlerFileRange(std::string path,
                           const std::shared_ptr<engine::net::WebRequest>& request);
  /// Logs, then closes the file if it is still open.
  ~DownloadHandlerFileRange() override;

  /// Raised once the content length has been taken.
  download_detail::Event<DownloadHandlerFileRange, void()> StartDownloadEvent;
  /// Raised after every accepted chunk with the bytes received in this transfer so far.
  download_detail::Event<DownloadHandlerFileRange, void(std::uint64_t)> DownloadedSizeUpdateEvent;

  /// The last sampled speed in KiB per second, cut (not rounded) to two decimals.
  [[nodiscard]] float Speed() const;
  /// The content length of the answer: the bytes this transfer is to bring.
  [[nodiscard]] std::uint64_t FileSize() const { return TotalFileSize; }
  /// Bytes received over the content length in this transfer; 0 while the length is 0.
  [[nodiscard]] float DownloadProgress() const;

  /// Logs "[Download] Dispose()" and closes the file. Does not dispose the base handler.
  void Dispose();
  /// Logs "[Download] ManualDispose()" and closes the file.
  void ManualDispose();

protected:
  /// Takes the answer's length, preferring its own reading of the "Content-Length" header.
  void ReceiveContentLengthHeader(std::uint64_t contentLength) override;
  /// Appends one chunk; refuses (false) an absent or empty chunk and every chunk of an answer other
  /// than the one asked for (see the class).
  bool ReceiveData(const std::uint8_t* data, int dataLength) override;
  /// The transfer ran to its end: closes the file (emptied first for an empty 200).
  void CompleteContent() override;
  /// The same as `DownloadProgress`.
  float GetProgress() override;
  /// Logs "[Download] GetData()" and answers nothing: the body is kept on disk only.
  std::vector<std::uint8_t> GetData() override;
  /// Answers nothing.
  std::string GetText() override;

private:
  // The routine reads the verdict and the sizes to tell its caller the outcome.
  friend class DownloadHandlerDemo;
  enum class Answer { Unjudged, Append, StartOver, Refused };

  void Clean();
  // Judges the answer once, from its status and Content-Range; a 200 to a ranged request also
  // empties the file, so the bytes on disk do not stay in front of it.
  Answer Judge();
  // Whether the answer was judged to be the one asked for.
  [[nodiscard]] bool Accepted() const {
    return answer_ == Answer::Append || answer_ == Answer::StartOver;
  }
  // The server's file size from a 416's "Content-Range: bytes */M"; nullopt without a readable one.
  [[nodiscard]] std::optional<std::uint64_t> UnsatisfiedLength() const;

  std::string Path;
  std::unique_ptr<engine::io::FileStream> FileStream;
  std::weak_ptr<engine::net::WebRequest> webRequest;
  std::uint64_t LocalFileSize = 0;
  std::uint64_t TotalFileSize = 0;
  std::uint64_t CurFileSize = 0;
  float LastTime = 0;
  float LastDataSize = 0;
  float DownloadSpeed = 0;
  Answer answer_ = Answer::Unjudged;
};
