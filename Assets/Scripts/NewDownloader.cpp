#include "Assets/Scripts/NewDownloader.h"

#include <exception>
#include <span>
#include <utility>

#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/logger.h"
#include "engine/io/directory.h"
#include "engine/io/file.h"
#include "engine/io/path.h"

namespace {

// The only answer that is the file: the request asks for all of it.
constexpr long kWholeFile = 200;
// Chunks handed over in one 1 MiB buffer: one thread writing five files keeps up only with large
// writes (16 KiB writes reach about a third of the throughput).
constexpr std::size_t kReceiveBufferSize = 1048576;

// An error as its full text: kind, message and, when the thrower gave one, the stack trace.
std::string FullText(const std::exception& error) {
  if (const auto* own = dynamic_cast<const engine::Exception*>(&error)) {
    std::string text = std::string(own->Kind()) + ": " + own->Message();
    if (!own->StackTrace().empty()) {
      text += "\n" + own->StackTrace();
    }
    return text;
  }
  return error.what();
}

bool IsWholeFile(const std::shared_ptr<engine::net::WebRequest>& request) {
  return request != nullptr && request->ResponseCode() == kWholeFile;
}

} // namespace

NewDownloadManager::NewDownloader::NewDownloader(std::string url, std::string sUrl,
                                                 std::string localPath)
    : url_(std::move(url)), sUrl_(std::move(sUrl)), mLocalPath(std::move(localPath)),
      mTmpPath(mLocalPath + ".temp") {}

NewDownloadManager::NewDownloader::~NewDownloader() {
  if (mRequest != nullptr) {
    mRequest->Dispose();
  }
}

void NewDownloadManager::NewDownloader::AddCallBack(DownFinishCallback callback,
                                                    DownLengthCallback progress,
                                                    DownProgressCallback roteProgress,
                                                    DownExceptionCallback exception) {
  mFinishCallback += callback;
  mLengthProgress += progress;
  mRateProgress += roteProgress;
  mExceptionCallback += exception;
}

void NewDownloadManager::NewDownloader::Start(const std::string& url) {
  const std::string folder = engine::io::Path::GetDirectoryName(mTmpPath);
  if (!folder.empty() && !engine::io::Directory::Exists(folder)) {
    engine::io::Directory::CreateDirectory(folder);
  }
  if (engine::io::File::Exists(mTmpPath)) {
    engine::io::File::Delete(mTmpPath);
  }
  // Written behind, on the engine's file threads: the frame only copies each chunk, and the five
  // files of the manager are written side by side.
  mFileStream = std::make_unique<engine::io::FileStream>(
      mTmpPath, engine::io::FileMode::OpenOrCreate, engine::io::FileAccess::ReadWrite,
      engine::io::FileShare::Read, engine::io::FileOptions::WriteBehind);
  mDownedLength = 0;

  mRequest = std::make_shared<engine::net::WebRequest>(url, engine::net::WebRequest::kGet);
  mRequest->DisposeDownloadHandlerOnDispose(true);
  mRequest->DownloadHandler(std::make_shared<DownloadCallBack>(shared_from_this()));
  state_ = State::Running;
  // Nothing waits on the send: the per-frame Tick watches the request.
  static_cast<void>(mRequest->SendWebRequest());
}

bool NewDownloadManager::NewDownloader::Tick() {
  switch (Poll()) {
  case Outcome::Running:
    return false;
  case Outcome::Failed:
    NotifyFailure();
    return true;
  case Outcome::Done:
    return true;
  }
  return true;
}

void NewDownloadManager::NewDownloader::OnDispose() {
  if (mRequest != nullptr) {
    const auto request = std::move(mRequest);
    request->Abort();
    request->Dispose();
  }
  // Closed without reporting: the file is left as it is for the next start to delete.
  mFileStream.reset();
  state_ = State::Stopped;
}

bool NewDownloadManager::NewDownloader::ReceiveData(const std::uint8_t* data, int dataLength) {
  // Any other answer's body is not the file: refusing it ends the transfer on the failure path.
  if (data == nullptr || dataLength <= 0 || mFileStream == nullptr || !IsWholeFile(mRequest)) {
    return false;
  }
  const auto length = static_cast<std::size_t>(dataLength);
  mFileStream->Write(std::span<const std::uint8_t>(data, length), 0, length);
  // Wraps instead of overflowing past 2 GiB, which the manager does not serve.
  mDownedLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(mDownedLength) +
                                            static_cast<std::uint32_t>(dataLength));
  try {
    if (mLengthProgress) {
      mLengthProgress(mDownedLength, mContentLength);
    }
    if (mRateProgress) {
      mRateProgress(static_cast<float>(mDownedLength) / static_cast<float>(mContentLength));
    }
  } catch (const std::exception& e) {
    throw engine::Exception(
        engine::Format("Download progress callback failed!! Error: {0} Url: {1} LocalPath: {2}",
                       FullText(e), url_, mLocalPath));
  }
  return true;
}

void NewDownloadManager::NewDownloader::ReceiveContentLength(int contentLength) {
  mContentLength = contentLength;
}

void NewDownloadManager::NewDownloader::CompleteContent() {
  if (mFileStream != nullptr) {
    const auto stream = std::move(mFileStream);
    stream->Close();
  }
  // Another answer that brought no body (a 204, a 304, an error status): the per-frame check
  // takes the failure path.
  if (!IsWholeFile(mRequest)) {
    return;
  }
  if (!engine::io::File::Exists(mTmpPath)) {
    throw engine::Exception(
        engine::Format("Download failed!! Error: Failed to generate file!! Url: {0} LocalPath: {1}",
                       url_, mLocalPath));
  }
  engine::io::File::Move(mTmpPath, mLocalPath);
  completed_ = true;
  if (mFinishCallback) {
    try {
      mFinishCallback(mLocalPath);
    } catch (const std::exception& e) {
      throw engine::Exception(
          engine::Format("Download callback failed!! Error: {0} Url: {1} LocalPath: {2}",
                         FullText(e), url_, mLocalPath));
    }
  }
}

NewDownloadManager::NewDownloader::Outcome NewDownloadManager::NewDownloader::Poll() {
  if (state_ != State::Running) {
    return state_ == State::Waiting ? Outcome::Running : Outcome::Done;
  }
  if (mRequest == nullptr) {
    state_ = State::Ended;
    return Outcome::Done;
  }
  // Done without an error, but not with the file (a 204, a 3xx without a usable Location): the
  // completion has moved nothing, so it fails as an error answer does.
  if (mRequest->Result() == engine::net::RequestResult::ConnectionError ||
      !mRequest->Error().empty() || (mRequest->IsDone() && !IsWholeFile(mRequest))) {
    state_ = State::Ended;
    Abandon();
    return Outcome::Failed;
  }
  if (!mRequest->IsDone()) {
    return Outcome::Running;
  }
  state_ = State::Ended;
  const auto request = std::move(mRequest);
  request->Dispose();
  return Outcome::Done;
}

void NewDownloadManager::NewDownloader::Abandon() {
  // The request first: releasing it cannot fail, the file operations below can.
  if (mRequest != nullptr) {
    const auto request = std::move(mRequest);
    request->Abort();
    request->Dispose();
  }
  mFileStream.reset();
  engine::io::File::Delete(mTmpPath);
}

void NewDownloadManager::NewDownloader::NotifyFailure() {
  // Taken first: a callback may add requesters to a fresh download of the same URL, not this one.
  const DownExceptionCallback callbacks = mExceptionCallback;
  for (const auto& callback : callbacks.GetInvocationList()) {
    try {
      callback(url_);
    } catch (const std::exception& e) {
      engine::Logger::LogException(e);
    } catch (...) {
      engine::Logger::LogError("Download failure callback failed with an unknown exception");
    }
  }
}

NewDownloadManager::NewDownloader::DownloadCallBack::DownloadCallBack(
    const std::shared_ptr<NewDownloader>& _downloader)
    : DownloadHandlerScript(std::vector<std::uint8_t>(kReceiveBufferSize)),
      downloader(_downloader) {}

bool NewDownloadManager::NewDownloader::DownloadCallBack::ReceiveData(const std::uint8_t* data,
                                                                      int dataLength) {
  // Held for the call: a callback may make the manager forget the download meanwhile.
  const auto target = downloader.lock();
  return target != nullptr && target->ReceiveData(data, dataLength);
}

void NewDownloadManager::NewDownloader::DownloadCallBack::ReceiveContentLength(int contentLength) {
  DownloadHandlerScript::ReceiveContentLength(contentLength);
  if (const auto target = downloader.lock()) {
    target->ReceiveContentLength(contentLength);
  }
}

void NewDownloadManager::NewDownloader::DownloadCallBack::CompleteContent() {
  DownloadHandlerScript::CompleteContent();
  if (const auto target = downloader.lock()) {
    target->CompleteContent();
  }
  Dispose();
}
