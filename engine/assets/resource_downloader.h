#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/package_manifest.h"
#include "engine/assets/package_operation.h"

namespace engine::net {
class WebRequest;
}

namespace engine::assets {

class IRemoteServices;

namespace detail {
class PackageCache;
class VerifyingFileHandler;

/// Internal: what a downloader fetches and where it puts it.
struct DownloadPlan {
  std::string packageName;
  std::vector<ManifestBundle> files;
  std::shared_ptr<IRemoteServices> remote;
  std::shared_ptr<PackageCache> cache;
  /// Set when the package cannot download at all; the download then fails with it.
  std::string error;
};
} // namespace detail

/// The error record: a file that failed its last try.
struct DownloadErrorRecord {
  std::string packageName;
  std::string fileName;
  std::string error;
};

/// The progress record: bytes and files so far. `progress` is bytes done over bytes in all.
struct DownloadProgressRecord {
  std::string packageName;
  float progress = 0;
  int totalDownloadCount = 0;
  int currentDownloadCount = 0;
  std::int64_t totalDownloadBytes = 0;
  std::int64_t currentDownloadBytes = 0;
};

/// The finish record, given once when the download ends.
struct DownloadFinishRecord {
  std::string packageName;
  bool succeed = false;
};

/// The file-begin record, given when a file's first try starts.
struct DownloadFileBeginRecord {
  std::string packageName;
  std::string fileName;
  std::int64_t fileSize = 0;
};

/// Downloads the files of a package that neither its cache nor its built-in files have, several
/// at once, into the cache. Each file goes to a temporary file, hashed as it arrives (both on an
/// engine file thread, the frame only passing the data on), and enters the cache only when its
/// size and SHA-256 match the manifest; a file that does not match, a
/// failed transfer and a transfer that receives nothing for the time-out each count as a failed
/// try, and the file is tried again (main address, then fallback, alternately) until its tries
/// are used up: then the whole download fails, the other transfers stop, and the files already
/// verified stay cached. Each further try waits first, 1 s of real time doubling with each try
/// (at most 30 s), while the other files go on downloading, so a network that drops for a moment
/// does not use up the tries at once. Made by `ResourcePackage::CreateResourceDownloader`; it
/// runs from `BeginDownload` on, and the callbacks run on the main thread inside the frame loop.
class ResourceDownloaderOperation : public PackageOperation {
public:
  /// Called once, when a file has failed its last try (the download then fails).
  using ErrorCallback = std::function<void(const DownloadErrorRecord&)>;
  /// Called at most once a frame while bytes arrive, and once more when every file is done.
  using ProgressCallback = std::function<void(const DownloadProgressRecord&)>;
  /// Called once, when the download ends, before the operation completes.
  using FinishCallback = std::function<void(const DownloadFinishRecord&)>;
  /// Called when a file's first try starts.
  using FileBeginCallback = std::function<void(const DownloadFileBeginRecord&)>;

  /// Internal: made by the package. `downloadingMaxNumber` files at once (at least 1),
  /// `failedTryAgain` further tries per file, `timeout` seconds of real time without data before
  /// a transfer counts as failed (0: no limit).
  ResourceDownloaderOperation(detail::DownloadPlan plan, int downloadingMaxNumber,
                              int failedTryAgain, double timeout);
  /// Stops the transfers still running; their temporary files go with them.
  ~ResourceDownloaderOperation() override;

  /// Files to download.
  [[nodiscard]] int TotalDownloadCount() const { return static_cast<int>(jobs_.size()); }
  /// Bytes to download.
  [[nodiscard]] std::int64_t TotalDownloadBytes() const { return totalBytes_; }
  /// Files verified and cached so far.
  [[nodiscard]] int CurrentDownloadCount() const { return doneCount_; }
  /// Bytes received so far: those of the files done and of the transfers running.
  [[nodiscard]] std::int64_t CurrentDownloadBytes() const;
  /// Bytes received over bytes in all; 1 once done.
  [[nodiscard]] float Progress() const override;

  /// Sets the error callback, replacing the one set before (an empty one sets none).
  void DownloadErrorCallback(ErrorCallback callback) { onError_ = std::move(callback); }
  /// Sets the progress callback, replacing the one set before.
  void DownloadProgressCallback(ProgressCallback callback) { onProgress_ = std::move(callback); }
  /// Sets the finish callback, replacing the one set before.
  void DownloadFinishCallback(FinishCallback callback) { onFinish_ = std::move(callback); }
  /// Sets the file-begin callback, replacing the one set before.
  void DownloadFileBeginCallback(FileBeginCallback callback) { onFileBegin_ = std::move(callback); }

  /// Starts the download; later calls do nothing. With nothing to download it succeeds in the
  /// next frame. Needs a running player.
  void BeginDownload();
  /// Stops the download: it fails with "The download was cancelled". Does nothing once done.
  void CancelDownload();

private:
  struct Job {
    ManifestBundle bundle;
    int tries = 0;
    bool announced = false;
  };
  struct Retry {
    std::size_t job;
    double due; // real time
  };
  struct Transfer {
    std::size_t job;
    std::shared_ptr<net::WebRequest> request;
    std::shared_ptr<detail::VerifyingFileHandler> handler;
    std::uint64_t lastBytes = 0;
    double lastActivity = 0;
    bool timedOut = false;
    double endedAt = 0; // when the transfer ended; a further try waits from then
  };

  void StartTransfers();
  void StartDueRetries();
  void StartTransfer(std::size_t job);
  void OnTransferEnded(Transfer* transfer);
  // Takes in the files whose checks are done; false once that ended the download.
  bool CollectSettled();
  // A try of `transfer` failed with `error`: tried again later, or the download fails.
  void FailedTry(const Transfer& transfer, const std::string& error);
  bool Tick();
  void ReportProgress(bool always);
  void Finish(bool succeed, const std::string& error, const DownloadErrorRecord* failed);
  void StopTransfers();

  detail::DownloadPlan plan_;
  int maxConcurrent_;
  int failedTryAgain_;
  double timeout_;
  std::vector<Job> jobs_;
  std::deque<std::size_t> queue_;
  // Failed files waiting for their next try, in the order they failed.
  std::vector<Retry> retries_;
  std::vector<std::unique_ptr<Transfer>> active_;
  // Files whose transfers are done, checked and moved into the cache on a file thread meanwhile.
  std::vector<std::unique_ptr<Transfer>> settling_;
  // Requests that ended inside their own callbacks are let go in the next frame.
  std::vector<std::shared_ptr<net::WebRequest>> retired_;
  std::int64_t totalBytes_ = 0;
  std::int64_t doneBytes_ = 0;
  int doneCount_ = 0;
  std::int64_t reportedBytes_ = -1;
  int reportedCount_ = -1;
  bool begun_ = false;
  bool ending_ = false;

  ErrorCallback onError_;
  ProgressCallback onProgress_;
  FinishCallback onFinish_;
  FileBeginCallback onFileBegin_;
};

} // namespace engine::assets
