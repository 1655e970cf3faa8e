#include "Assets/Scripts/DownloadHandlerFileRange.h"

#include <cmath>
#include <span>
#include <string_view>

#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/logger.h"
#include "engine/core/time.h"
#include "engine/io/file.h"

namespace {

constexpr long kPartialContent = 206;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An unsigned decimal with optional surrounding white space and a leading "+"; throws with the
// reason otherwise.
std::uint64_t ParseUnsigned(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsSpace(text.back())) {
    text.remove_suffix(1);
  }
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    throw engine::FormatError("The text is not an unsigned decimal number.");
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      throw engine::FormatError("The text is not an unsigned decimal number.");
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      throw engine::FormatError("The number is too large for an unsigned 64-bit value.");
    }
    value = value * 10 + digit;
  }
  return value;
}

float Now() {
  return static_cast<float>(engine::Time::GameTime());
}

} // namespace

DownloadHandlerFileRange::DownloadHandlerFileRange(
    std::string path, const std::shared_ptr<engine::net::WebRequest>& request)
    : DownloadHandlerScript(std::vector<std::uint8_t>(kReceiveBufferSize)) {
  engine::Logger::Log("[Download] DownloadHandlerFileRange start");
  if (request == nullptr) {
    throw engine::ArgumentError("A download handler needs the request it serves");
  }
  Path = std::move(path);
  FileStream = std::make_unique<engine::io::FileStream>(Path, engine::io::FileMode::Append,
                                                        engine::io::FileAccess::Write);
  webRequest = request;
  if (engine::io::File::Exists(Path)) {
    LocalFileSize = static_cast<std::uint64_t>(engine::io::File::Length(Path));
  }
  request->SetRequestHeader("Range", "bytes=" + std::to_string(LocalFileSize) + "-");
  engine::Logger::Log(
      engine::Format("[Download] DownloadHandlerFileRange end LocalFileSize {0}", LocalFileSize));
}

DownloadHandlerFileRange::~DownloadHandlerFileRange() {
  engine::Logger::Log("[Download] ~DownloadHandlerFileRange()");
  try {
    Clean();
  } catch (...) {
    // The stream is released all the same; a destructor has nowhere to report to.
  }
}

float DownloadHandlerFileRange::Speed() const {
  return std::trunc(DownloadSpeed / 1024.0f * 100.0f) / 100.0f;
}

float DownloadHandlerFileRange::DownloadProgress() const {
  if (TotalFileSize == 0) {
    return 0;
  }
  return static_cast<float>(CurFileSize) / static_cast<float>(TotalFileSize);
}

void DownloadHandlerFileRange::Dispose() {
  engine::Logger::Log("[Download] Dispose()");
  Clean();
}

void DownloadHandlerFileRange::ManualDispose() {
  engine::Logger::Log("[Download] ManualDispose()");
  Clean();
}

void DownloadHandlerFileRange::ReceiveContentLengthHeader(std::uint64_t contentLength) {
  engine::Logger::Log(engine::Format("[Download] ReceiveContentLength {0}", contentLength));
  std::uint64_t length = contentLength;
  if (auto request = webRequest.lock()) {
    const auto header = request->GetResponseHeader("Content-Length");
    if (header && !header->empty()) {
      try {
        length = ParseUnsigned(*header);
      } catch (const std::exception& e) {
        engine::Logger::Log("获取文件长度失败,contentLengthStr:" + *header + "," + e.what());
      }
    }
  }
  TotalFileSize = length;
  LastTime = Now();
  LastDataSize = static_cast<float>(CurFileSize);
  if (StartDownloadEvent.HasSubscribers()) {
    StartDownloadEvent.callback_();
  }
}

bool DownloadHandlerFileRange::ReceiveData(const std::uint8_t* data, int dataLength) {
  const auto request = webRequest.lock();
  const long responseCode = request ? request->ResponseCode() : 0;
  if (data == nullptr || dataLength <= 0 || responseCode >= 400) {
    engine::Logger::Log(engine::Format(
        "[Download] ReceiveData return false: data: {0} length: {1} responseCode: {2}",
        data == nullptr ? "" : "Byte[]", dataLength, responseCode));
    return false;
  }
  if (FileStream == nullptr) {
    // Cleaned up while the transfer runs (a subscriber disposed the handler): it ends here.
    throw engine::InvalidOperationError("Cannot write to a closed file: " + Path);
  }
  StartOverIfWholeAnswer();
  const auto length = static_cast<std::size_t>(dataLength);
  FileStream->Write(std::span<const std::uint8_t>(data, length), 0, length);
  CurFileSize += length;

  const float now = Now();
  if (now - LastTime >= 1.0f) {
    DownloadSpeed = (static_cast<float>(CurFileSize) - LastDataSize) / (now - LastTime);
    LastTime = now;
    LastDataSize = static_cast<float>(CurFileSize);
  }
  if (DownloadedSizeUpdateEvent.HasSubscribers()) {
    DownloadedSizeUpdateEvent.callback_(CurFileSize);
  }
  return true;
}

void DownloadHandlerFileRange::CompleteContent() {
  engine::Logger::Log("[Download] CompleteContent()");
  DownloadHandlerScript::CompleteContent();
  // An empty whole-file answer means the file is empty now.
  StartOverIfWholeAnswer();
  Clean();
}

float DownloadHandlerFileRange::GetProgress() {
  return DownloadProgress();
}

std::vector<std::uint8_t> DownloadHandlerFileRange::GetData() {
  engine::Logger::Log("[Download] GetData()");
  return {};
}

std::string DownloadHandlerFileRange::GetText() {
  return {};
}

void DownloadHandlerFileRange::Clean() {
  engine::Logger::Log("[Download] Clean()");
  DownloadSpeed = 0;
  if (FileStream != nullptr) {
    // Taken out first, so a failing close still forgets the stream.
    const auto stream = std::move(FileStream);
    stream->Flush();
    stream->Close();
  }
}

void DownloadHandlerFileRange::StartOverIfWholeAnswer() {
  if (answerChecked_) {
    return;
  }
  answerChecked_ = true;
  const auto request = webRequest.lock();
  if (request == nullptr || LocalFileSize == 0 || FileStream == nullptr) {
    return;
  }
  const long code = request->ResponseCode();
  if (code < 200 || code >= 300 || code == kPartialContent) {
    return;
  }
  // The server ignored the range and sends the file from its first byte.
  engine::Logger::Log(
      engine::Format("[Download] Range ignored (status {0}); the local file starts over", code));
  FileStream->Close();
  FileStream.reset();
  FileStream = std::make_unique<engine::io::FileStream>(Path, engine::io::FileMode::Create,
                                                        engine::io::FileAccess::Write);
  LocalFileSize = 0;
}
