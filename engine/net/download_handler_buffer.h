#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/download_handler.h"

namespace engine::net {

/// Keeps the whole body in memory; `GetData` and `GetText` answer what has arrived so far
/// (also the body of an error answer, and the part received before a failure).
class DownloadHandlerBuffer : public DownloadHandler {
public:
  /// An empty buffer without a preallocated receive buffer.
  DownloadHandlerBuffer() = default;

  /// The bytes received so far; valid until the next chunk arrives.
  [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return data_; }

  /// Appends the chunk; always accepts.
  bool ReceiveData(const std::uint8_t* data, int length) override;
  /// Keeps the length for the progress and reserves room (up to 64 MiB) for the body.
  void ReceiveContentLengthHeader(std::uint64_t contentLength) override;
  /// Bytes received over the content length; 0 while the length is unknown or 0.
  float GetProgress() override;
  /// A copy of the bytes received so far.
  std::vector<std::uint8_t> GetData() override;
  /// The bytes received so far as text, unchanged (UTF-8 expected, not checked).
  std::string GetText() override;

private:
  std::vector<std::uint8_t> data_;
  std::uint64_t contentLength_ = 0;
};

} // namespace engine::net
