#include "engine/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>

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
  hookId_ = player_.AddFrameHook([this] { Perform(true); });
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

void HttpClient::Pump() {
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
    if (message->msg != CURLMSG_DONE) {
      continue;
    }
    // The message dies with the handle's removal: copy what is needed first.
    CURL* easy = message->easy_handle;
    CURLcode code = message->data.result;
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [easy](const Entry& e) { return e.easy == easy; });
    if (it == entries_.end()) {
      continue;
    }
    auto request = it->ref.lock();
    entries_.erase(it);
    curl_multi_remove_handle(Multi(multi_), easy);
    if (request) {
      request->FinishTransfer(code);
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
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(seconds > 0 ? seconds : 0.0));
  for (;;) {
    Perform(false);
    auto now = Clock::now();
    if (now >= deadline) {
      return;
    }
    // Rounded up: a frame that starts a fraction of a millisecond late beats spinning until then.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(std::min<long long>(ms, INT_MAX)),
                    nullptr);
  }
}

} // namespace engine::net
