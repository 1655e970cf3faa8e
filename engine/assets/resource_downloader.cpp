/*
 * Downloads a plan's bundle files into the package cache, several at a time, with retries and
 * progress callbacks. A job index waits in `queue_`, travels with its transfer through `active_`
 * while data arrives and `settling_` while the file is checked and moved, and then counts as done
 * or waits in `retries_`. `Tick` drives this each frame, while request completions start further
 * files in between. Every ending goes through `Finish`; since callbacks and failures can trigger
 * it in the middle of a step, callers test `IsDone` or `ending_` before going on.
 */
#include "engine/assets/resource_downloader.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/assets/frame_queue.h"
#include "engine/assets/package_cache.h"
#include "engine/assets/package_manager.h"
#include "engine/assets/package_services.h"
#include "engine/assets/verifying_file_handler.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/time.h"
#include "engine/net/web_request.h"
#include "engine/net/web_request_async_operation.h"

namespace engine::assets {

namespace {

// A throwing callback is logged and the download goes on: it runs inside the HTTP client's
// network step, which must not be unwound.
template <class Callback, class Record>
void Notify(const Callback& callback, const Record& record) {
  if (!callback) {
    return;
  }
  try {
    callback(record);
  } catch (const std::exception& e) {
    Logger::LogException(e);
  }
}

// The wait before further try `tries` (1 for the first): 1 s, 2 s, 4 s, ... at most 30 s.
double RetryDelay(int tries) {
  // The exponent stops at 5, so further try 5 waits 16 s, and try 6 would wait 32 s but is cut to
  // 30 s, as are later ones.
  return std::min(30.0, std::ldexp(1.0, std::clamp(tries - 1, 0, 5)));
}

// `std::to_string` writes six decimals: 2.5 becomes "2.500000" and is cut to "2.5", while 30
// becomes "30." and then loses the point.
std::string Seconds(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') {
    text.pop_back();
  }
  return text;
}

} // namespace

// Out-of-range settings are raised to usable ones: with a limit of 0 no transfer would ever start.
// A timeout of 0 turns the inactivity check off.
ResourceDownloaderOperation::ResourceDownloaderOperation(detail::DownloadPlan plan,
                                                         int downloadingMaxNumber,
                                                         int failedTryAgain, double timeout)
    : plan_(std::move(plan)), maxConcurrent_(std::max(1, downloadingMaxNumber)),
      failedTryAgain_(std::max(0, failedTryAgain)), timeout_(std::max(0.0, timeout)) {
  jobs_.reserve(plan_.files.size());
  for (auto& file : plan_.files) {
    totalBytes_ += static_cast<std::int64_t>(file.size);
    jobs_.push_back(Job{std::move(file)});
  }
  plan_.files.clear();
}

// Raising `ending_` first makes any end reported during the disposal a no-op. No finish callback
// is sent from here.
ResourceDownloaderOperation::~ResourceDownloaderOperation() {
  ending_ = true;
  StopTransfers();
}

// Adds finished files, settling files at full size and running ones capped at their planned size.
// A failed try is in none of these, so the sum can fall before its retry.
std::int64_t ResourceDownloaderOperation::CurrentDownloadBytes() const {
  std::int64_t bytes = doneBytes_;
  for (const auto& t : active_) {
    bytes += static_cast<std::int64_t>(
        std::min<std::uint64_t>(t->request->DownloadedBytes(), jobs_[t->job].bundle.size));
  }
  for (const auto& t : settling_) {
    bytes += static_cast<std::int64_t>(jobs_[t->job].bundle.size);
  }
  return bytes;
}

float ResourceDownloaderOperation::Progress() const {
  if (IsDone()) {
    return 1.0f;
  }
  if (totalBytes_ <= 0) {
    return 0.0f;
  }
  return static_cast<float>(std::clamp(
      static_cast<double>(CurrentDownloadBytes()) / static_cast<double>(totalBytes_), 0.0, 1.0));
}

void ResourceDownloaderOperation::BeginDownload() {
  if (begun_ || IsDone()) {
    return;
  }
  // Fetched before any state changes, so if this throws, the operation has not begun.
  auto& frames = detail::FrameQueue::Current();
  begun_ = true;
  Start();
  const auto self = std::static_pointer_cast<ResourceDownloaderOperation>(shared_from_this());
  const std::weak_ptr<ResourceDownloaderOperation> weak = self;
  if (!plan_.error.empty() || jobs_.empty()) {
    // Ending is left to the frame queue so that it does not happen inside this call. The weak
    // pointer lets the operation be dropped meanwhile. An empty plan without an error succeeds,
    // after one progress report.
    frames.Post([weak] {
      if (auto me = weak.lock()) {
        if (me->plan_.error.empty()) {
          me->ReportProgress(true);
        }
        me->Finish(me->plan_.error.empty(), me->plan_.error, nullptr);
      }
    });
    return;
  }
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    queue_.push_back(i);
  }
  ResourceDownloaderOperation* raw = this;
  frames.AddTicker(weak, [raw] { return raw->Tick(); });
  StartTransfers();
}

void ResourceDownloaderOperation::CancelDownload() {
  if (IsDone()) {
    return;
  }
  // Marking the operation as begun makes a later `BeginDownload` return at once.
  if (!begun_) {
    begun_ = true;
    Start();
  }
  Finish(false, "The download was cancelled", nullptr);
}

void ResourceDownloaderOperation::StartTransfers() {
  // `ending_` is tested every round because `StartTransfer` can finish the whole operation,
  // through a callback or an exception.
  while (!ending_ && static_cast<int>(active_.size()) < maxConcurrent_ && !queue_.empty()) {
    const std::size_t job = queue_.front();
    queue_.pop_front();
    StartTransfer(job);
  }
}

void ResourceDownloaderOperation::StartTransfer(std::size_t index) {
  Job& job = jobs_[index];
  // A file is announced on its first try only; retries come through here again.
  if (!job.announced) {
    job.announced = true;
    Notify(onFileBegin_, DownloadFileBeginRecord{plan_.packageName, job.bundle.fileName,
                                                 static_cast<std::int64_t>(job.bundle.size)});
    if (ending_) {
      return; // the callback cancelled the download
    }
  }
  // Stays null until the transfer is listed, so the catch below removes nothing when an earlier
  // step throws.
  Transfer* raw = nullptr;
  try {
    // Tries alternate between the main and the fallback address.
    const std::string url = job.tries % 2 == 0
                                ? plan_.remote->GetRemoteMainURL(job.bundle.fileName)
                                : plan_.remote->GetRemoteFallbackURL(job.bundle.fileName);
    auto handler = std::make_shared<detail::VerifyingFileHandler>(
        plan_.cache->BundleFolder(), plan_.cache->NewTempPath(job.bundle.fileName), job.bundle.size,
        job.bundle.sha256);
    auto request = std::make_shared<net::WebRequest>(url);
    request->DownloadHandler(handler);
    auto transfer = std::make_unique<Transfer>(
        Transfer{index, request, std::move(handler), 0, Time::RealTime(), false});
    raw = transfer.get();
    // Listed before the request is sent, so that an end reported at once still finds its transfer.
    active_.push_back(std::move(transfer));
    const auto weak =
        std::weak_ptr(std::static_pointer_cast<ResourceDownloaderOperation>(shared_from_this()));
    // `raw` serves as a lookup key: `OnTransferEnded` compares it with the listed transfers and
    // does not dereference it.
    request->SendWebRequest()->OnCompleted([weak, raw] {
      if (auto me = weak.lock()) {
        me->OnTransferEnded(raw);
      }
    });
  } catch (const std::exception& e) {
    // Not a failed try: the download itself cannot go on (no player, a failing address service).
    std::erase_if(active_, [raw](const auto& t) { return t.get() == raw; });
    Finish(false,
           "Could not start the download of '" + job.bundle.fileName +
               "': " + std::string(e.what()),
           nullptr);
  }
}

void ResourceDownloaderOperation::StartDueRetries() {
  const double now = Time::RealTime();
  // Moves due retries to the front and keeps their order, so they join the queue in the order in
  // which they failed.
  const auto due = std::stable_partition(retries_.begin(), retries_.end(),
                                         [now](const Retry& r) { return r.due <= now; });
  if (due == retries_.begin()) {
    return;
  }
  for (auto it = retries_.begin(); it != due; ++it) {
    queue_.push_back(it->job);
  }
  retries_.erase(retries_.begin(), due);
  StartTransfers();
}

// Takes the transfer out of `active_`, which frees its slot, then either records a failed try or
// hands the file on for checking.
void ResourceDownloaderOperation::OnTransferEnded(Transfer* raw) {
  if (ending_) {
    return;
  }
  auto it =
      std::find_if(active_.begin(), active_.end(), [raw](const auto& t) { return t.get() == raw; });
  if (it == active_.end()) {
    return;
  }
  std::unique_ptr<Transfer> transfer = std::move(*it);
  active_.erase(it);
  // This runs inside the request's own completion, so the request is kept alive until the next
  // `Tick` releases it.
  retired_.push_back(transfer->request);
  transfer->endedAt = Time::RealTime();
  const net::WebRequest& request = *transfer->request;

  std::string error;
  // The most specific reason wins: a timeout is tested first because the abort it caused would
  // otherwise be reported, and the handler's own problem comes before the general request error.
  if (transfer->timedOut) {
    error = "No data arrived for " + Seconds(timeout_) + " s";
  } else if (request.Result() == net::RequestResult::DataProcessingError &&
             !transfer->handler->Problem().empty()) {
    error = transfer->handler->Problem();
  } else if (request.Result() != net::RequestResult::Success) {
    error = request.Error().empty() ? net::RequestResultName(request.Result()) : request.Error();
  } else if (request.ResponseCode() != 200) {
    // A request can succeed with another code, such as 206, whose body is only part of the file.
    error = "The server answered " + std::to_string(request.ResponseCode()) +
            " instead of the whole file";
  }
  if (!error.empty()) {
    FailedTry(*transfer, error);
    if (!IsDone()) {
      StartTransfers();
    }
    return;
  }
  // The check and the move run on the file's thread; the next file starts meanwhile.
  transfer->handler->Settle(plan_.cache->BundlePath(jobs_[transfer->job].bundle.fileName));
  // Settling files do not count towards `maxConcurrent_`, which limits `active_` alone.
  settling_.push_back(std::move(transfer));
  if (CollectSettled()) {
    StartTransfers();
  }
}

// Answers false once the operation has ended, which tells callers to start nothing more.
bool ResourceDownloaderOperation::CollectSettled() {
  // `i` moves on only past unsettled files; erasing one shifts the next into its place.
  for (std::size_t i = 0; i < settling_.size();) {
    if (!settling_[i]->handler->IsSettled()) {
      ++i;
      continue;
    }
    std::unique_ptr<Transfer> transfer = std::move(settling_[i]);
    settling_.erase(settling_.begin() + static_cast<std::ptrdiff_t>(i));
    const Job& job = jobs_[transfer->job];
    std::string error = transfer->handler->Outcome();
    if (error.empty()) {
      try {
        // A file that cannot be recorded is treated like a failed download and tried again.
        plan_.cache->Record(job.bundle, transfer->handler->ModificationTime());
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    if (error.empty()) {
      ++doneCount_;
      doneBytes_ += static_cast<std::int64_t>(job.bundle.size);
    } else {
      FailedTry(*transfer, error);
      // `Finish` has emptied `settling_` by now, so the loop must not go on.
      if (IsDone()) {
        return false;
      }
    }
  }
  if (doneCount_ == TotalDownloadCount()) {
    // If this callback cancels the download, that ending stands and the `Finish` below does
    // nothing.
    ReportProgress(true);
    Finish(true, {}, nullptr);
    return false;
  }
  return true;
}

void ResourceDownloaderOperation::FailedTry(const Transfer& transfer, const std::string& error) {
  Job& job = jobs_[transfer.job];
  transfer.handler->Discard();
  ++job.tries;
  PackageManager::Log(LogType::Warning, "Download of '" + job.bundle.fileName + "' from '" +
                                            transfer.request->Url() + "' failed (try " +
                                            std::to_string(job.tries) + " of " +
                                            std::to_string(failedTryAgain_ + 1) + "): " + error);
  // `failedTryAgain_` counts further tries: with 2, the third failure makes `tries` 3, which
  // exceeds 2 and ends the whole download.
  if (job.tries > failedTryAgain_) {
    const DownloadErrorRecord record{plan_.packageName, job.bundle.fileName, error};
    Finish(false,
           "Failed to download '" + job.bundle.fileName + "' of package '" + plan_.packageName +
               "' after " + std::to_string(job.tries) + " tries: " + error,
           &record);
    return;
  }
  // The wait runs from the end of the transfer, not of the check: a first failure ending at 100 s
  // is due at 101 s.
  retries_.push_back(Retry{transfer.job, transfer.endedAt + RetryDelay(job.tries)});
}

bool ResourceDownloaderOperation::Tick() {
  if (IsDone()) {
    return false;
  }
  retired_.clear();
  if (!CollectSettled()) {
    return false;
  }
  plan_.cache->FlushJournal();
  const double now = Time::RealTime();
  std::vector<Transfer*> stale;
  for (const auto& t : active_) {
    const std::uint64_t bytes = t->request->DownloadedBytes();
    // The timeout measures silence, not total duration: any change in the byte count restarts it,
    // so a slow but steady transfer continues.
    if (bytes != t->lastBytes) {
      t->lastBytes = bytes;
      t->lastActivity = now;
    } else if (timeout_ > 0 && now - t->lastActivity >= timeout_) {
      // Only collected here, because aborting removes entries from `active_` while this loop walks
      // it.
      stale.push_back(t.get());
    }
  }
  for (Transfer* t : stale) {
    // An abort ends the transfer at once, and its end may end others: look each one up again.
    auto it =
        std::find_if(active_.begin(), active_.end(), [t](const auto& a) { return a.get() == t; });
    if (it != active_.end()) {
      // The copy keeps the request alive while `Abort` runs, as its completion destroys the
      // transfer. `timedOut` must be set before that, since the completion reads it.
      auto request = (*it)->request;
      (*it)->timedOut = true;
      request->Abort();
    }
  }
  if (IsDone()) {
    return false;
  }
  StartDueRetries();
  if (IsDone()) {
    return false;
  }
  ReportProgress(false);
  return true;
}

void ResourceDownloaderOperation::ReportProgress(bool always) {
  const std::int64_t bytes = CurrentDownloadBytes();
  // The count is compared too, because an empty file finishes without changing the bytes.
  if (!always && bytes == reportedBytes_ && doneCount_ == reportedCount_) {
    return;
  }
  reportedBytes_ = bytes;
  reportedCount_ = doneCount_;
  DownloadProgressRecord record;
  record.packageName = plan_.packageName;
  // With no bytes to load this reports 1, whereas `Progress` stays at 0 until the operation is
  // done.
  record.progress =
      totalBytes_ > 0
          ? static_cast<float>(
                std::clamp(static_cast<double>(bytes) / static_cast<double>(totalBytes_), 0.0, 1.0))
          : 1.0f;
  record.totalDownloadCount = TotalDownloadCount();
  record.currentDownloadCount = doneCount_;
  record.totalDownloadBytes = totalBytes_;
  record.currentDownloadBytes = bytes;
  Notify(onProgress_, record);
}

void ResourceDownloaderOperation::Finish(bool succeed, const std::string& error,
                                         const DownloadErrorRecord* failed) {
  if (IsDone() || ending_) {
    return;
  }
  // Set before anything else, so a callback below that cancels returns at once. The callbacks run
  // before the final status is set, and waiting code is completed last.
  ending_ = true;
  StopTransfers();
  if (plan_.cache) {
    plan_.cache->FlushJournal();
  }
  if (failed != nullptr) {
    Notify(onError_, *failed);
  }
  Notify(onFinish_, DownloadFinishRecord{plan_.packageName, succeed});
  if (succeed) {
    Succeed();
  } else {
    Fail(error);
  }
}

void ResourceDownloaderOperation::StopTransfers() {
  // The list is emptied before any request is disposed, so a completion fired by that finds
  // nothing and cannot alter the list being walked.
  auto active = std::move(active_);
  active_.clear();
  settling_.clear(); // their handlers delete what is not in the cache yet
  queue_.clear();
  retries_.clear();
  for (auto& t : active) {
    // Disposing also disposes the handler; dropping both deletes the temporary file.
    t->request->Dispose();
  }
}

} // namespace engine::assets
