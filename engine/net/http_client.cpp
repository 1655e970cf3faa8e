#include "engine/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/net/web_request.h"

namespace engine::net {

namespace {

void InitCurlOnce() {
  static const bool initialised = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw InvalidOperationError("libcurl could not be initialised");
    }
    return true;
  }();
  (void)initialised;
}

CURLM* Multi(void* multi) {
  return static_cast<CURLM*>(multi);
}

} // namespace

HttpClient::HttpClient(Player& player) : player_(player) {
  InitCurlOnce();
  multi_ = curl_multi_init();
  if (multi_ == nullptr) {
    throw InvalidOperationError("libcurl could not make a multi handle");
  }
  hookId_ = player_.AddFrameHook([this] { Pump(); });
  player_.SetIdleWaiter([this](double secondsLeft) { Wait(secondsLeft); });
}

HttpClient::~HttpClient() {
  player_.RemoveFrameHook(hookId_);
  player_.SetIdleWaiter(nullptr);
  auto entries = std::move(entries_);
  entries_.clear();
  for (auto& entry : entries) {
    if (entry.added) {
      curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(entry.easy));
    }
    if (auto request = entry.ref.lock()) {
      request->client_ = nullptr; // so the request frees its own handle
      request->FailDetached("Request aborted");
    }
  }
  RetireDeferred();
  curl_multi_cleanup(Multi(multi_));
}

HttpClient& HttpClient::Current() {
  return Player::Current().Service<HttpClient>();
}

void HttpClient::Attach(WebRequest& request, std::weak_ptr<WebRequest> ref, void* easy) {
  entries_.push_back(Entry{easy, &request, std::move(ref), false});
  if (!inCurl_) {
    AddPending();
  }
}

void HttpClient::Detach(void* easy, curl_slist* headers) {
  Forget(easy);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [easy](const Entry& e) { return e.easy == easy; });
  bool added = false;
  if (it != entries_.end()) {
    added = it->added;
    entries_.erase(it);
  }
  if (added) {
    if (inCurl_) {
      retired_.push_back(Retired{easy, headers});
      return;
    }
    curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(easy));
  }
  curl_easy_cleanup(static_cast<CURL*>(easy));
  curl_slist_free_all(headers);
}

void HttpClient::AddPending() {
  for (auto& entry : entries_) {
    if (!entry.added) {
      entry.added = true;
      curl_multi_add_handle(Multi(multi_), static_cast<CURL*>(entry.easy));
    }
  }
}

void HttpClient::RetireDeferred() {
  auto retired = std::move(retired_);
  retired_.clear();
  for (const auto& r : retired) {
    curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(r.easy));
    curl_easy_cleanup(static_cast<CURL*>(r.easy));
    curl_slist_free_all(r.headers);
  }
}

std::vector<std::shared_ptr<WebRequest>> HttpClient::LockAll() const {
  std::vector<std::shared_ptr<WebRequest>> alive;
  alive.reserve(entries_.size());
  for (const auto& entry : entries_) {
    if (auto request = entry.ref.lock()) {
      alive.push_back(std::move(request));
    }
  }
  return alive;
}

void HttpClient::StepBudget(double seconds) {
  if (!(seconds >= 0)) {
    throw ArgumentError("A step budget must not be negative");
  }
  stepBudget_ = seconds;
}

void HttpClient::BudgetClock(std::function<double()> clock) {
  clock_ = std::move(clock);
  secondsPerByte_ = 0; // costs measured on another clock mean nothing here
}

double HttpClient::Now() const {
  if (clock_) {
    return clock_();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool HttpClient::MayHandOver(std::size_t bytes) {
  // A hand-over that would likely end past the budget waits for the next step, so the frame does
  // not start late by the length of one chunk; once one waits, the rest of the step waits too.
  // The first of a step always goes while there is time, so a chunk that costs more than a whole
  // step still moves.
  const double cost = handedOver_ ? secondsPerByte_ * static_cast<double>(bytes) : 0.0;
  if (!spent_ && Now() + cost >= handOverEnd_) {
    spent_ = true;
  }
  return !spent_;
}

void HttpClient::HandedOver(std::size_t bytes, double seconds) {
  if (bytes == 0 || seconds < 0) {
    return;
  }
  handedOver_ = true;
  const double perByte = seconds / static_cast<double>(bytes);
  // A moving average: it follows a change of workload within a few chunks, and one chunk slowed
  // by the system does not stop a whole frame's transfers.
  secondsPerByte_ = secondsPerByte_ == 0 ? perByte : secondsPerByte_ * 0.75 + perByte * 0.25;
}

bool HttpClient::MayFinish() const {
  // A completion may close a file or run a callback: it starts only while the time left looks
  // enough for one, as the recent ones took; when it does not, the next step finishes it first.
  const double cost = handedOver_ ? finishCost_ : 0.0;
  return !spent_ && Now() + cost < handOverEnd_;
}

void HttpClient::Finished(double seconds) {
  handedOver_ = true;
  // Decays from the longest, so one slow completion makes the next ones wary for a while.
  finishCost_ = std::max(seconds, finishCost_ * 0.5);
}

void HttpClient::Paused(void* easy) {
  paused_.push_back(easy);
}

void HttpClient::Forget(void* easy) {
  std::erase(paused_, easy);
  std::erase_if(ended_, [easy](const Ended& e) { return e.easy == easy; });
}

void HttpClient::ResumePaused() {
  // Unpausing hands the bytes that libcurl kept over at once, from inside curl_easy_pause; a
  // transfer that runs out of time again goes to the back of the line.
  for (std::size_t n = paused_.size(); n > 0 && !paused_.empty() && MayHandOver(0); --n) {
    void* easy = paused_.front();
    paused_.pop_front();
    curl_easy_pause(static_cast<CURL*>(easy), CURLPAUSE_CONT);
  }
}

void HttpClient::BeginHandOvers(double seconds) {
  handOverEnd_ = Now() + seconds;
  spent_ = false;
  handedOver_ = false;
}

void HttpClient::Pump() {
  BeginHandOvers(stepBudget_);
  // Transfers that ended when the last step or wait ran short are finished first: a frame's start
  // is the time for them, and so none waits forever behind the data of others.
  FinishEnded();
  Perform(true);
}

void HttpClient::Perform(bool frameStep) {
  if (entries_.empty()) {
    return;
  }
  // Held for the whole step, so no request dies while libcurl or a handler uses it.
  auto alive = LockAll();
  AddPending();
  int running = 0;
  inCurl_ = true;
  ResumePaused();
  curl_multi_perform(Multi(multi_), &running);
  inCurl_ = false;
  RetireDeferred();
  AddPending();
  FinishDone();
  if (frameStep) {
    FlushBuffers(alive);
  }
}

void HttpClient::FinishDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
    if (message->msg == CURLMSG_DONE) {
      // The message dies with the handle's removal: copy what is needed.
      ended_.push_back(Ended{message->easy_handle, static_cast<int>(message->data.result)});
    }
  }
  FinishEnded();
}

void HttpClient::FinishEnded() {
  while (!ended_.empty() && MayFinish()) {
    const Ended ended = ended_.front();
    ended_.pop_front();
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.easy == ended.easy; });
    if (it == entries_.end()) {
      continue;
    }
    auto request = it->ref.lock();
    entries_.erase(it);
    Forget(ended.easy);
    curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(ended.easy));
    if (request) {
      const double start = Now();
      request->FinishTransfer(ended.code);
      Finished(Now() - start);
    }
  }
}

void HttpClient::FlushBuffers(const std::vector<std::shared_ptr<WebRequest>>& alive) {
  // A frame's network step hands over what the preallocated buffers gathered, so handlers see
  // progress every frame even when the data trickles.
  for (const auto& request : alive) {
    if (request->client_ != this || request->bufferFill_ == 0) {
      continue;
    }
    if (!MayHandOver(request->bufferFill_)) {
      return; // the rest waits in the buffers, in order, for a later step
    }
    if (request->FlushBuffer() || request->client_ != this) {
      continue;
    }
    void* easy = request->easy_;
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [easy](const Entry& e) { return e.easy == easy; });
    if (it != entries_.end()) {
      if (it->added) {
        curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(easy));
      }
      entries_.erase(it);
    }
    request->FinishTransfer(CURLE_WRITE_ERROR);
  }
}

void HttpClient::Wait(double seconds) {
  using Clock = std::chrono::steady_clock;
  seconds = seconds > 0 ? seconds : 0.0;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  BeginHandOvers(seconds);
  for (;;) {
    Perform(false);
    auto now = Clock::now();
    if (now >= deadline) {
      return;
    }
    // The poll counts whole milliseconds: the last fraction is slept exactly, so the frame starts
    // on time instead of up to a millisecond late.
    auto ms = std::chrono::floor<std::chrono::milliseconds>(deadline - now).count();
    if (ms == 0) {
      std::this_thread::sleep_until(deadline);
      return;
    }
    curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(std::min<long long>(ms, INT_MAX)),
                    nullptr);
  }
}

} // namespace engine::net
