#include "engine/assets/frame_queue.h"

#include <exception>

#include "engine/core/logger.h"
#include "engine/core/player.h"

namespace engine::assets::detail {

namespace {

// A failing task (a user's completion callback inside it) is logged like a failing routine step,
// and the other tasks of the frame still run.
template <class F> void Guarded(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    Logger::LogException(e);
  }
}

} // namespace

FrameQueue::FrameQueue(Player& player) : player_(player) {
  hook_ = player_.AddFrameHook([this] { RunFrame(); });
}

FrameQueue::~FrameQueue() {
  player_.RemoveFrameHook(hook_);
}

FrameQueue& FrameQueue::Current() {
  return Player::Current().Service<FrameQueue>();
}

void FrameQueue::Post(std::function<void()> task) {
  posted_.push_back(std::move(task));
}

void FrameQueue::AddTicker(std::weak_ptr<void> owner, std::function<bool()> tick) {
  tickers_.emplace_back(std::move(owner), std::move(tick));
}

void FrameQueue::RunFrame() {
  // Both lists are taken first: a task or tick may post or add more.
  auto due = std::move(posted_);
  posted_.clear();
  for (auto& task : due) {
    Guarded([&] { task(); });
  }
  auto tickers = std::move(tickers_);
  tickers_.clear();
  std::vector<std::pair<std::weak_ptr<void>, std::function<bool()>>> kept;
  kept.reserve(tickers.size());
  for (auto& [owner, tick] : tickers) {
    auto alive = owner.lock();
    if (!alive) {
      continue;
    }
    bool again = false;
    Guarded([&, &tick = tick] { again = tick(); });
    if (again) {
      kept.emplace_back(std::move(owner), std::move(tick));
    }
  }
  for (auto& added : tickers_) {
    kept.push_back(std::move(added));
  }
  tickers_ = std::move(kept);
}

} // namespace engine::assets::detail
