#pragma once

#include <cstddef>
#include <deque>
#include <functional>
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
///
/// Handing data over is budgeted, so a fast network cannot delay a frame: a frame's step hands over
/// for at most `StepBudget`, an idle wait until its time is up. A transfer whose data would go past
/// that is paused where it stands (libcurl keeps the bytes it read, in order) and resumes in the
/// next step or wait, the longest-paused first. Finishing a transfer (its handler's completion,
/// which may close a file) starts only while the time left looks enough for what recent ones took;
/// the next frame's step finishes the rest first.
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
  /// hook), handing data over for at most `StepBudget`.
  void Pump();
  /// Runs the transfers until `seconds` have passed on the steady clock, waiting for network events
  /// in between (the idle waiter); data is handed over only while the time lasts.
  void Wait(double seconds);

  /// Seconds that one `Pump` may spend handing data to handlers (4 ms by default: a quarter of a
  /// 60 Hz frame, the rest goes to the game and to the idle wait). ArgumentError when negative.
  [[nodiscard]] double StepBudget() const { return stepBudget_; }
  void StepBudget(double seconds);
  /// For tests: the clock, in seconds, on which hand-over budgets are measured (the steady clock
  /// by default; null restores it). The idle wait itself still lasts its time on the steady clock.
  void BudgetClock(std::function<double()> clock);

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
  struct Ended {
    void* easy;
    int code;
  };

  // Called by WebRequest.
  void Attach(WebRequest& request, std::weak_ptr<WebRequest> ref, void* easy);
  void Detach(void* easy, curl_slist* headers);

  // Hand-over budget, asked by the requests' write callbacks.
  [[nodiscard]] bool MayHandOver(std::size_t bytes);
  [[nodiscard]] double Now() const;
  void HandedOver(std::size_t bytes, double seconds);
  [[nodiscard]] bool MayFinish() const;
  void Finished(double seconds);
  void Paused(void* easy);
  // Drops a transfer from the paused and the ended ones.
  void Forget(void* easy);

  void BeginHandOvers(double seconds);
  void Perform(bool frameStep);
  void ResumePaused();
  void AddPending();
  void RetireDeferred();
  void FinishDone();
  void FinishEnded();
  void FlushBuffers(const std::vector<std::shared_ptr<WebRequest>>& alive);
  [[nodiscard]] std::vector<std::shared_ptr<WebRequest>> LockAll() const;

  Player& player_;
  void* multi_ = nullptr;
  int hookId_ = 0;
  bool inCurl_ = false; // inside curl_multi_perform: libcurl refuses calls from its callbacks
  std::vector<Entry> entries_;
  std::vector<Retired> retired_;
  std::deque<void*> paused_; // in the order they paused
  std::deque<Ended> ended_;  // transfers that libcurl finished, waiting for time to complete
  double stepBudget_ = 0.004;
  std::function<double()> clock_;
  double handOverEnd_ = 0;
  bool spent_ = false;        // the current step or wait has run out of hand-over time
  bool handedOver_ = false;   // the current step or wait has handed something over
  double secondsPerByte_ = 0; // recent cost of handing over, to stop before a chunk overruns
  double finishCost_ = 0;     // recent cost of finishing a transfer, to stop before one overruns
};

} // namespace engine::net
