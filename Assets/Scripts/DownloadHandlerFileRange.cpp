/*
 * Streams a download into a local file and resumes from the bytes already there. The constructor
 * opens the file, measures it and asks the server for the rest; the length header then sets the
 * progress total. The first usable chunk, or completion when there was none, makes Judge compare
 * the answer with the request and choose to append, start over or refuse. Accepted chunks are
 * written and reported to subscribers, and Clean closes the stream at the end.
 */
#include "Assets/Scripts/DownloadHandlerFileRange.h"

#include <cmath>
#include <optional>
#include <span>
#include <string_view>

#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/logger.h"
#include "engine/core/time.h"
#include "engine/io/file.h"
#include "engine/net/header_value.h"

namespace {

constexpr long kWholeFile = 200;
constexpr long kPartialContent = 206;
constexpr long kFirstErrorStatus = 400;

// An unsigned decimal with optional surrounding white space and a leading "+"; throws with the
// reason otherwise.
std::uint64_t ParseUnsigned(std::string_view text) {
  text = engine::net::TrimHeaderValue(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    throw engine::FormatError("The text is not an unsigned decimal number.");
  }
  // With digits alone left, the one remaining cause of failure is size: 18446744073709551615
  // passes and 18446744073709551616 throws.
  const auto value = engine::net::ParseHeaderDecimal(text);
  if (!value) {
    throw engine::FormatError("The number is too large for an unsigned 64-bit value.");
  }
  return *value;
}

// What follows the unit of a Content-Range in bytes; nullopt for another unit.
std::optional<std::string_view> ByteRange(std::string_view value) {
  constexpr std::string_view kUnit = "bytes";
  value = engine::net::TrimHeaderValue(value);
  // The size test comes first because it keeps the index after the unit inside the text.
  if (value.size() <= kUnit.size() || !engine::net::IsHeaderSpace(value[kUnit.size()]) ||
      !engine::net::EqualsIgnoreCase(value.substr(0, kUnit.size()), kUnit)) {
    return std::nullopt;
  }
  return engine::net::TrimHeaderValue(value.substr(kUnit.size()));
}

// The first byte of "bytes F-L/T" (T may be "*"); nullopt unless the value is well formed.
std::optional<std::uint64_t> RangeStart(std::string_view value) {
  const auto range = ByteRange(value);
  if (!range) {
    return std::nullopt;
  }
  const std::size_t dash = range->find('-');
  const std::size_t slash = range->find('/');
  // The dash must precede the slash, or the unsigned length slash - dash - 1 below would wrap
  // around.
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return std::nullopt;
  }
  const auto first = engine::net::ParseHeaderDecimal(range->substr(0, dash));
  const auto last = engine::net::ParseHeaderDecimal(range->substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) {
    return std::nullopt;
  }
  // For "bytes 400-999/1000" the last byte 999 is below the total 1000, so 400 is returned; a
  // total of 999 would be rejected, since positions count from zero.
  if (const std::string_view total = range->substr(slash + 1); total != "*") {
    const auto length = engine::net::ParseHeaderDecimal(total);
    if (!length || *last >= *length) {
      return std::nullopt;
    }
  }
  return first;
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
  // Held weakly: the request owns this handler, so an owning pointer back would keep both alive
  // for good. Users must lock it and cope with null.
  webRequest = request;
  if (engine::io::File::Exists(Path)) {
    LocalFileSize = static_cast<std::uint64_t>(engine::io::File::Length(Path));
  }
  // With 400 bytes on disk this sends "bytes=400-", and an empty file sends "bytes=0-". Judge
  // later compares the answer with the same LocalFileSize, so it must not change in between.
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
  // Converts to KiB per second and cuts, not rounds, to two decimals: 2000 bytes per second is
  // 1.953125, shown as 1.95.
  return std::trunc(DownloadSpeed / 1024.0f * 100.0f) / 100.0f;
}

float DownloadHandlerFileRange::DownloadProgress() const {
  if (TotalFileSize == 0) {
    return 0;
  }
  // Both sizes cover this transfer only. With 400 of 1000 bytes already local, a resumed answer
  // has a total of 600, so 300 received bytes give 0.5.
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
  // The length passed in is the fallback when the header is absent, empty or unreadable.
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
  // Starts the first speed window here, so the wait for the headers does not lower the measured
  // speed.
  LastTime = Now();
  LastDataSize = static_cast<float>(CurFileSize);
  if (StartDownloadEvent.HasSubscribers()) {
    StartDownloadEvent.callback_();
  }
}

bool DownloadHandlerFileRange::ReceiveData(const std::uint8_t* data, int dataLength) {
  // The order matters: a null or empty chunk is turned away before Judge runs, so it cannot
  // trigger the truncation of the local file.
  if (data == nullptr || dataLength <= 0 || Judge() == Answer::Refused) {
    const auto request = webRequest.lock();
    const long responseCode = request ? request->ResponseCode() : 0;
    engine::Logger::Log(engine::Format(
        "[Download] ReceiveData return false: data: {0} length: {1} responseCode: {2}",
        data == nullptr ? "" : "Byte[]", dataLength, responseCode));
    return false;
  }
  if (FileStream == nullptr) {
    // Cleaned up while the transfer runs (a subscriber disposed the handler): it ends here.
    throw engine::InvalidOperationError("Cannot write to a closed file: " + Path);
  }
  const auto length = static_cast<std::size_t>(dataLength);
  FileStream->Write(std::span<const std::uint8_t>(data, length), 0, length);
  CurFileSize += length;

  const float now = Now();
  // Speed is averaged over windows of at least one second, which also keeps the divisor away from
  // zero. Going from 100000 to 350000 bytes in 1.25 seconds gives 200000 bytes per second.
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
  // An answer without a body is judged here: an empty 200 means the file is empty now.
  Judge();
  // Must follow Judge, which empties the file only while the stream is still open.
  Clean();
}

float DownloadHandlerFileRange::GetProgress() {
  return DownloadProgress();
}

// The body goes straight to disk, so no bytes are kept in memory to hand out.
std::vector<std::uint8_t> DownloadHandlerFileRange::GetData() {
  engine::Logger::Log("[Download] GetData()");
  return {};
}

std::string DownloadHandlerFileRange::GetText() {
  return {};
}

void DownloadHandlerFileRange::Clean() {
  engine::Logger::Log("[Download] Clean()");
  // Several paths end here, among them completion, disposal and the destructor; a repeated call
  // finds no stream and only resets the speed.
  DownloadSpeed = 0;
  if (FileStream != nullptr) {
    // Taken out first, so a failing close still forgets the stream.
    const auto stream = std::move(FileStream);
    stream->Flush();
    stream->Close();
  }
}

DownloadHandlerFileRange::Answer DownloadHandlerFileRange::Judge() {
  // The verdict is reached once and kept, so later chunks cannot restart the file and erase what
  // earlier ones wrote.
  if (answer_ != Answer::Unjudged) {
    return answer_;
  }
  const auto request = webRequest.lock();
  const long code = request ? request->ResponseCode() : 0;
  const auto range = request ? request->GetResponseHeader("Content-Range") : std::nullopt;
  if (code == kWholeFile) {
    // A 200 carries the whole file. With nothing stored locally, appending already gives the right
    // result and no reopening is needed.
    answer_ = LocalFileSize == 0 ? Answer::Append : Answer::StartOver;
  } else if (code == kPartialContent && range && RangeStart(*range) == LocalFileSize) {
    answer_ = Answer::Append;
  } else {
    answer_ = Answer::Refused;
    // Error statuses are refused without this message; a request that is already gone counts as
    // status 0 and does get logged.
    if (code < kFirstErrorStatus) {
      engine::Logger::Log(engine::Format(
          "[Download] Not the answer asked for (status {0}, Content-Range \"{1}\", asked from "
          "byte {2}): the file is left as it was",
          code, range.value_or(""), LocalFileSize));
    }
  }
  if (answer_ == Answer::StartOver && FileStream != nullptr) {
    // The server ignored the range and sends the file from its first byte.
    engine::Logger::Log(
        engine::Format("[Download] Range ignored (status {0}); the local file starts over", code));
    // The append stream is closed before the same path is reopened with Create, which discards the
    // old content; the chunk being judged is then written through the new stream.
    FileStream->Close();
    FileStream.reset();
    FileStream = std::make_unique<engine::io::FileStream>(Path, engine::io::FileMode::Create,
                                                          engine::io::FileAccess::Write);
    LocalFileSize = 0;
  }
  return answer_;
}

std::optional<std::uint64_t> DownloadHandlerFileRange::UnsatisfiedLength() const {
  const auto request = webRequest.lock();
  const auto header = request ? request->GetResponseHeader("Content-Range") : std::nullopt;
  const auto range = header ? ByteRange(*header) : std::nullopt;
  if (!range || !range->starts_with("*/")) {
    return std::nullopt;
  }
  return engine::net::ParseHeaderDecimal(range->substr(2));
}
