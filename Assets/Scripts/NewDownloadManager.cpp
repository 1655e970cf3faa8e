#include "Assets/Scripts/NewDownloadManager.h"

#include <exception>
#include <utility>
#include <vector>

#include "Assets/Scripts/NewDownloader.h"
#include "engine/content/type_registry.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/io/file.h"

namespace {

constexpr std::int32_t kReachableDownloaderCount = 5;
constexpr const char* kAssetBundleMarker = "AssetBundle";

} // namespace

std::weak_ptr<NewDownloadManager> NewDownloadManager::instance;

std::shared_ptr<NewDownloadManager> NewDownloadManager::Instance() {
  auto registered = instance.lock();
  return engine::IsLive(registered) ? registered : nullptr;
}

std::int32_t NewDownloadManager::DowningLoaderCount() const {
  return static_cast<std::int32_t>(mWorkingLoader.size());
}

void NewDownloadManager::Download(const std::string& url, DownFinishCallback callback,
                                  const std::string& localPath,
                                  DownExceptionCallback exceptionCallback) {
  Download(url, std::move(callback), DownLengthCallback(), DownProgressCallback(),
           std::move(exceptionCallback), localPath, std::string());
}

void NewDownloadManager::Download(const std::string& url, DownFinishCallback callback,
                                  DownProgressCallback progress,
                                  DownExceptionCallback exceptionCallback,
                                  const std::string& localPath) {
  Download(url, std::move(callback), DownLengthCallback(), std::move(progress),
           std::move(exceptionCallback), localPath, std::string());
}

void NewDownloadManager::Download(const std::string& url, DownFinishCallback callback,
                                  DownLengthCallback progress, DownProgressCallback roteProgress,
                                  DownExceptionCallback exceptionCallback,
                                  const std::string& localPath, const std::string& surl) {
  std::string path = localPath;
  if (path.empty()) {
    const auto at = url.find(kAssetBundleMarker);
    if (at == std::string::npos) {
      throw engine::ArgumentError("No local path given and no \"AssetBundle\" in the URL: " + url);
    }
    path = url.substr(at);
  }
  if (engine::io::File::Exists(path)) {
    if (progress) {
      progress(1, 1);
    }
    if (roteProgress) {
      roteProgress(1.0f);
    }
    if (callback) {
      callback(path);
    }
    return;
  }
  // A download whose file is already in place but not yet retired has called its finish
  // callbacks: joining it would lose these, so the request is served afresh.
  if (const auto found = mDownloading.find(url);
      found != mDownloading.end() && !found->second->completed_) {
    found->second->AddCallBack(std::move(callback), std::move(progress), std::move(roteProgress),
                               std::move(exceptionCallback));
    return;
  }
  auto loader = std::make_shared<NewDownloader>(url, surl, std::move(path));
  mDownloading.insert_or_assign(url, loader);
  loader->AddCallBack(std::move(callback), std::move(progress), std::move(roteProgress),
                      std::move(exceptionCallback));
  mWaitingLoader.push_back(std::move(loader));
}

void NewDownloadManager::SafeDownload(const std::string& url, const std::string& surl,
                                      DownFinishCallback callback,
                                      DownProgressCallback roteProgress,
                                      const std::string& localPath) {
  Download(url, std::move(callback), DownLengthCallback(), std::move(roteProgress),
           DownExceptionCallback(), localPath, surl);
}

void NewDownloadManager::StopDownload(const std::string& url) {
  const auto found = mDownloading.find(url);
  if (found == mDownloading.end()) {
    return;
  }
  const auto loader = found->second;
  mDownloading.erase(found);
  mWorkingLoader.remove(loader);
  // A waiting one stays in the queue marked stopped; the start step drops it.
  loader->OnDispose();
}

void NewDownloadManager::Release() {
  auto table = std::move(mDownloading);
  mDownloading.clear();
  mWorkingLoader.clear();
  mWaitingLoader.clear();
  for (const auto& entry : table) {
    entry.second->OnDispose();
  }
}

bool NewDownloadManager::IsNetworkReachability() {
  using engine::net::NetworkReachability;
  const NetworkReachability current = engine::net::Network::Reachability();
  if (current == curNetworkReachability) {
    return true;
  }
  curNetworkReachability = current;
  if (current == NetworkReachability::ReachableViaCarrierDataNetwork ||
      current == NetworkReachability::ReachableViaLocalAreaNetwork) {
    MaxDownloaderCount = kReachableDownloaderCount;
    return true;
  }
  MaxDownloaderCount = 0;
  return false;
}

void NewDownloadManager::Awake() {
  if (Instance() == nullptr) {
    instance = SharedAs<NewDownloadManager>();
  }
  if (const auto registered = Instance()) {
    registered->Init();
  }
}

void NewDownloadManager::Update() {
  // Retire. Callbacks may stop or add downloads, so walk a copy and skip what they stopped.
  if (!mWorkingLoader.empty()) {
    const std::vector<std::shared_ptr<NewDownloader>> running(mWorkingLoader.begin(),
                                                              mWorkingLoader.end());
    for (const auto& loader : running) {
      if (loader->state_ == NewDownloader::State::Running) {
        static_cast<void>(LoadFinished(loader));
      }
    }
  }
  // Start.
  while (!mWaitingLoader.empty() && DowningLoaderCount() < MaxDownloaderCount) {
    if (mWaitingLoader.front()->state_ != NewDownloader::State::Waiting) {
      // Forgotten by StopDownload: it must not run beside a newer download of its URL.
      mWaitingLoader.pop_front();
      continue;
    }
    if (!IsNetworkReachability()) {
      break;
    }
    auto loader = std::move(mWaitingLoader.front());
    mWaitingLoader.pop_front();
    try {
      loader->Start(loader->Url());
    } catch (const std::exception& e) {
      // A download that cannot start fails now instead of holding its URL forever.
      engine::Logger::LogException(e);
      loader->state_ = NewDownloader::State::Ended;
      try {
        loader->Abandon();
      } catch (const std::exception& cleanup) {
        engine::Logger::LogException(cleanup);
      }
      Forget(loader);
      loader->NotifyFailure();
      continue;
    }
    mWorkingLoader.push_back(std::move(loader));
  }
}

void NewDownloadManager::OnDestroy() {
  Release();
}

void NewDownloadManager::Init() {
  // A second component empties the registered one: what it held is stopped, not left running.
  Release();
}

bool NewDownloadManager::LoadFinished(const std::shared_ptr<NewDownloader>& loader) {
  NewDownloader::Outcome outcome = NewDownloader::Outcome::Failed;
  try {
    outcome = loader->Poll();
  } catch (const std::exception& e) {
    // Only the failure path's file clean-up can throw; the request is released by then.
    engine::Logger::LogException(e);
  }
  if (outcome == NewDownloader::Outcome::Running) {
    return false;
  }
  // Forgotten before the callbacks run, so one that asks for the URL again starts afresh.
  Forget(loader);
  if (outcome == NewDownloader::Outcome::Failed) {
    loader->NotifyFailure();
  }
  return true;
}

void NewDownloadManager::Forget(const std::shared_ptr<NewDownloader>& loader) {
  const auto found = mDownloading.find(loader->Url());
  if (found != mDownloading.end() && found->second == loader) {
    mDownloading.erase(found);
  }
  mWorkingLoader.remove(loader);
}

namespace {

// Content places the manager by this name, with its one setting.
[[maybe_unused]] const bool kRegistered = [] {
  engine::content::TypeRegistry::Register<NewDownloadManager>("NewDownloadManager")
      .Field("MaxDownloaderCount", &NewDownloadManager::MaxDownloaderCount);
  return true;
}();

} // namespace
