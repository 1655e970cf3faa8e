#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/behaviour.h"
#include "engine/core/delegate.h"
#include "engine/net/network.h"

/// The game code's queued download manager: a component that fetches URLs into local paths
/// through a temporary file beside each (the local path + ".temp", moved into place when
/// complete), runs at most `MaxDownloaderCount` downloads at once in request order, lets requests
/// for a URL already waiting or running share that download, and starts no new one once the
/// network has been seen to become unreachable. Once a frame it retires ended downloads and starts
/// waiting ones. Main thread only; byte counts are signed 32-bit (files below 2 GiB).
class NewDownloadManager : public engine::Behaviour {
public:
  /// Called with the local path once the file stands there.
  using DownFinishCallback = engine::Delegate<void(const std::string& localPath)>;
  /// Called after each chunk with the fraction received (bytes over the content length).
  using DownProgressCallback = engine::Delegate<void(float progress)>;
  /// Called after each chunk with the bytes written so far and the content length (0 if unknown).
  using DownLengthCallback =
      engine::Delegate<void(std::int32_t downedLength, std::int32_t totalLength)>;
  /// Called with the URL when the download failed.
  using DownExceptionCallback = engine::Delegate<void(const std::string& url)>;

  /// One URL's download (defined in NewDownloader.h).
  class NewDownloader;

  /// The registered component: the first one created while none was live. Null while the
  /// registered one is missing (never made, or destroyed) until another is created.
  [[nodiscard]] static std::shared_ptr<NewDownloadManager> Instance();

  /// Most downloads running at once; 5 when made. The reachability gate sets it to 5 or 0; once
  /// it is 0 nothing starts until the game code raises it again.
  std::int32_t MaxDownloaderCount = 5;

  /// The number of running downloads.
  [[nodiscard]] std::int32_t DowningLoaderCount() const;

  /// `Download` with no length or fraction callback and no second URL.
  void Download(const std::string& url, DownFinishCallback callback, const std::string& localPath,
                DownExceptionCallback exceptionCallback);
  /// `Download` with `progress` as the fraction callback, no length callback and no second URL.
  void Download(const std::string& url, DownFinishCallback callback, DownProgressCallback progress,
                DownExceptionCallback exceptionCallback, const std::string& localPath);
  /// Requests `url` into `localPath` (empty: the tail of `url` from its first "AssetBundle", else
  /// ArgumentError). A file already at the local path answers at once, inside this call: length
  /// (1, 1), fraction 1.0, then finish. A URL already waiting or running gets these callbacks
  /// added behind the others (the download keeps its own local path) until its file is in place;
  /// after that it is fetched afresh. Otherwise the download waits in the queue. Absent callbacks
  /// are skipped; `surl` is only stored.
  void Download(const std::string& url, DownFinishCallback callback, DownLengthCallback progress,
                DownProgressCallback roteProgress, DownExceptionCallback exceptionCallback,
                const std::string& localPath, const std::string& surl);
  /// `Download` with the second URL `surl`, no length callback and no failure callback.
  void SafeDownload(const std::string& url, const std::string& surl, DownFinishCallback callback,
                    DownProgressCallback roteProgress, const std::string& localPath);
  /// Stops and forgets the download of `url`, waiting or running, without calling its callbacks;
  /// its partial temporary file stays until the next start of that URL. Unknown URLs: nothing.
  void StopDownload(const std::string& url);
  /// Stops and forgets every download without calling callbacks.
  void Release();
  /// The reachability gate: passes while the network state equals the last one seen; on a change
  /// it stores it and sets `MaxDownloaderCount` to 5 (reachable, passes) or 0 (not, fails).
  [[nodiscard]] bool IsNetworkReachability();

protected:
  /// Registers this component when no live one is registered, then empties the registered one.
  void Awake() override;
  /// Retires ended downloads, then starts waiting ones up to `MaxDownloaderCount`.
  void Update() override;
  /// Stops this component's downloads: nothing of it runs once it is gone.
  void OnDestroy() override;

private:
  void Init();
  bool LoadFinished(const std::shared_ptr<NewDownloader>& loader);
  // Takes a download that has ended out of the table and the running list.
  void Forget(const std::shared_ptr<NewDownloader>& loader);

  // Weak: the component belongs to its scene object.
  static std::weak_ptr<NewDownloadManager> instance;
  std::deque<std::shared_ptr<NewDownloader>> mWaitingLoader;
  std::unordered_map<std::string, std::shared_ptr<NewDownloader>> mDownloading;
  std::list<std::shared_ptr<NewDownloader>> mWorkingLoader;
  engine::net::NetworkReachability curNetworkReachability =
      engine::net::NetworkReachability::NotReachable;
};
