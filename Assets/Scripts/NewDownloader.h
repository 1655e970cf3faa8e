#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Assets/Scripts/NewDownloadManager.h"
#include "engine/io/file_stream.h"
#include "engine/net/download_handler_script.h"
#include "engine/net/web_request.h"

/// One URL's download for `NewDownloadManager`: a GET whose body goes to the local path + ".temp",
/// moved to the local path when the transfer completes, with every requester's callbacks combined.
/// Owned by the manager (held by `std::shared_ptr`); it owns its temporary file and its request,
/// and the request owns its handler.
class NewDownloadManager::NewDownloader : public std::enable_shared_from_this<NewDownloader> {
public:
  /// The handler that passes one request's content length, chunks and completion on to its
  /// download. Made with a 1 MiB receive buffer, so chunks come in large blocks; it holds its
  /// download weakly, so a forgotten download gets no further calls.
  class DownloadCallBack;

  /// A waiting download of `url` into `localPath` (the temporary file is `localPath` + ".temp");
  /// `sUrl` is only stored.
  NewDownloader(std::string url, std::string sUrl, std::string localPath);
  /// Releases the request (aborting it if it runs) and closes the temporary file.
  ~NewDownloader();
  NewDownloader(const NewDownloader&) = delete;
  NewDownloader& operator=(const NewDownloader&) = delete;

  /// The URL, the manager's key for this download.
  [[nodiscard]] const std::string& Url() const { return url_; }
  /// The second URL given to `SafeDownload`; never used.
  [[nodiscard]] const std::string& SUrl() const { return sUrl_; }

  /// Adds each given callback behind the ones of its kind already held; absent ones add nothing.
  void AddCallBack(DownFinishCallback callback, DownLengthCallback progress,
                   DownProgressCallback roteProgress, DownExceptionCallback exception);
  /// Starts the transfer: makes the temporary file's folder, deletes an old temporary file, opens
  /// a new one and sends a GET for `url`. Throws as the file operations do.
  void Start(const std::string& url);
  /// Checks the transfer once: true when it has ended (succeeded, or failed: then the temporary
  /// file is deleted, the request released and the failure callbacks called with `Url`). Any
  /// answer but a 200 is a failure.
  [[nodiscard]] bool Tick();
  /// Aborts and releases the request and closes the temporary file, calling no callback; the
  /// temporary file stays on disk.
  void OnDispose();

protected:
  /// Writes one chunk to the temporary file and reports length and fraction; false refuses an
  /// empty chunk or one of any answer but a 200. A failing progress callback raises "Download
  /// progress callback failed!! ...".
  bool ReceiveData(const std::uint8_t* data, int dataLength);
  /// Keeps the content length.
  void ReceiveContentLength(int contentLength);
  /// Closes the temporary file and, for a 200 answer only, moves it to the local path and calls
  /// the finish callbacks; raises "Download callback failed!! ..." when one of them fails and
  /// "Download failed!! Error: Failed to generate file!! ..." without a file.
  void CompleteContent();

private:
  friend class NewDownloadManager;
  enum class State { Waiting, Running, Ended, Stopped };
  enum class Outcome { Running, Done, Failed };

  // Tick without the failure callbacks, so the manager can forget the download first.
  Outcome Poll();
  // The failure path's clean-up: request released, temporary file closed and deleted.
  void Abandon();
  // Each failure callback in turn; one that throws is logged and the others still run.
  void NotifyFailure();

  std::string url_;
  std::string sUrl_;
  std::string mLocalPath;
  std::string mTmpPath;
  std::unique_ptr<engine::io::FileStream> mFileStream;
  std::shared_ptr<engine::net::WebRequest> mRequest;
  std::int32_t mContentLength = 0;
  std::int32_t mDownedLength = 0;
  DownFinishCallback mFinishCallback;
  DownLengthCallback mLengthProgress;
  DownProgressCallback mRateProgress;
  DownExceptionCallback mExceptionCallback;
  State state_ = State::Waiting;
  bool completed_ = false; // the file was moved into place
};

class NewDownloadManager::NewDownloader::DownloadCallBack
    : public engine::net::DownloadHandlerScript {
public:
  /// A handler serving `_downloader`.
  explicit DownloadCallBack(const std::shared_ptr<NewDownloader>& _downloader);

protected:
  /// Passes the chunk on; false once the download is gone.
  bool ReceiveData(const std::uint8_t* data, int dataLength) override;
  /// The base's handling, then passes the length on.
  void ReceiveContentLength(int contentLength) override;
  /// The base's completion, the download's completion, then releases this handler.
  void CompleteContent() override;

private:
  std::weak_ptr<NewDownloader> downloader;
};
