#pragma once

#include <memory>
#include <vector>

struct curl_slist;

namespace engine {
class Player;
}

namespace engine::net {

class WebRequest;

/// The player's HTTP client: one libcurl multi handle run on the main thread. Get it with
/// `Player::Service<HttpClient>()` (or `Current()`); it lives as long as its player.
///
/// It runs transfers in its frame hook (once per frame, which also hands the handlers the data
/// gathered in their preallocated buffers) and in the player's idle waiter, which it installs:
/// there it waits in curl_multi_poll for the time left and runs the transfers again and again until
/// the next frame is due, so downloads go at full speed between frames. Every handler callback,
/// operation completion and routine wake-up therefore happens on the main thread inside the frame
/// loop; the client starts no threads.
class HttpClient {
public:
  /// Made by the player's service registry; installs the frame hook and the idle waiter.
  explicit HttpClient(Player& player);
  /// Aborts what still runs ("Request aborted", without handler callbacks) and frees libcurl.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// The current player's client, made on first use; InvalidOperationError without a player.
  [[nodiscard]] static HttpClient& Current();

  /// Requests that are sent and not yet done.
  [[nodiscard]] int ActiveCount() const { return static_cast<int>(entries_.size()); }
  /// Runs the transfers once, finishes those that ended and hands over buffered data (the frame
  /// hook).
  void Pump();
  /// Runs the transfers until `seconds` have passed on the steady clock, waiting for network events
  /// in between (the idle waiter).
  void Wait(double seconds);

private:
  friend class WebRequest;
  struct Entry {
    void* easy;
    WebRequest* request;
    std::weak_ptr<WebRequest> ref;
    bool added;
  };
  struct Retired {
    void* easy;
    curl_slist* headers;
  };

  // Called by WebRequest.
  void Attach(WebRequest& request, std::weak_ptr<WebRequest> ref, void* easy);
  void Detach(void* easy, curl_slist* headers);

  void Perform(bool frameStep);
  void AddPending();
  void RetireDeferred();
  void FinishDone();
  void FlushBuffers(const std::vector<std::shared_ptr<WebRequest>>& alive);
  [[nodiscard]] std::vector<std::shared_ptr<WebRequest>> LockAll() const;

  Player& player_;
  void* multi_ = nullptr;
  int hookId_ = 0;
  bool inCurl_ = false; // inside curl_multi_perform: libcurl refuses calls from its callbacks
  std::vector<Entry> entries_;
  std::vector<Retired> retired_;
};

} // namespace engine::net
