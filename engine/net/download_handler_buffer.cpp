/*
 * Gathers the chunks in one growing vector that progress, bytes and text are all read from; the
 * announced length sizes the reservation and the progress but never limits the body.
 */
#include "engine/net/download_handler_buffer.h"

#include <algorithm>

namespace engine::net {

namespace {
// A Content-Length is the server's word only; reserve no more than this up front.
constexpr std::uint64_t kMaxReserve = 64u << 20;
} // namespace

bool DownloadHandlerBuffer::ReceiveData(const std::uint8_t* data, int length) {
  if (data != nullptr && length > 0) {
    data_.insert(data_.end(), data, data + length);
  }
  return true;
}

void DownloadHandlerBuffer::ReceiveContentLengthHeader(std::uint64_t contentLength) {
  contentLength_ = contentLength;
  data_.reserve(static_cast<std::size_t>(std::min(contentLength, kMaxReserve)));
  // The base forwards the length to `ReceiveContentLength`, so a subclass overriding only that
  // still gets it.
  DownloadHandler::ReceiveContentLengthHeader(contentLength);
}

float DownloadHandlerBuffer::GetProgress() {
  if (contentLength_ == 0) {
    return 0;
  }
  // Capped because the body may outgrow the announced length: 150 bytes of 100 give 1, not 1.5.
  return std::min(1.0f, static_cast<float>(data_.size()) / static_cast<float>(contentLength_));
}

std::vector<std::uint8_t> DownloadHandlerBuffer::GetData() {
  return data_;
}

std::string DownloadHandlerBuffer::GetText() {
  return std::string(data_.begin(), data_.end());
}

} // namespace engine::net
