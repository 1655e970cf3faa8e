#include "engine/net/download_handler.h"

#include <limits>

#include "engine/core/errors.h"

namespace engine::net {

DownloadHandler::DownloadHandler(std::vector<std::uint8_t> preallocatedBuffer)
    : receiveBuffer_(std::move(preallocatedBuffer)) {
  if (receiveBuffer_.empty()) {
    throw ArgumentError("A preallocated receive buffer must not be empty");
  }
  if (receiveBuffer_.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw ArgumentError("A preallocated receive buffer must be smaller than 2 GiB");
  }
}

std::vector<std::uint8_t> DownloadHandler::ExchangeReceiveBuffer(std::vector<std::uint8_t> next) {
  // The client goes on filling the buffer it finds here: a smaller one would be overrun.
  if (next.size() != receiveBuffer_.size()) {
    throw ArgumentError("A receive buffer can only be exchanged for one of the same size");
  }
  return std::exchange(receiveBuffer_, std::move(next));
}

bool DownloadHandler::ReceiveData(const std::uint8_t* /*data*/, int /*length*/) {
  return true;
}

void DownloadHandler::ReceiveContentLengthHeader(std::uint64_t contentLength) {
  // Modular conversion, as the older 32-bit receiver always got it.
  ReceiveContentLength(static_cast<int>(static_cast<std::uint32_t>(contentLength)));
}

void DownloadHandler::ReceiveContentLength(int /*contentLength*/) {}

void DownloadHandler::CompleteContent() {}

float DownloadHandler::GetProgress() {
  return 0;
}

std::vector<std::uint8_t> DownloadHandler::GetData() {
  return {};
}

std::string DownloadHandler::GetText() {
  auto data = GetData();
  return std::string(data.begin(), data.end());
}

} // namespace engine::net
