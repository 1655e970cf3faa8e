#include "engine/tween/tween_runner.h"

#include <algorithm>

#include "engine/core/logger.h"
#include "engine/core/time.h"

namespace engine::tween {

TweenRunner::TweenRunner(Player& player) {
  // The hook goes with the player, which drops its hooks before its services; so it never
  // outlives this runner and is not removed here.
  player.AddFrameHook([this] { Update(); });
}

TweenRunner& TweenRunner::Current() {
  return Player::Current().Service<TweenRunner>();
}

void TweenRunner::Add(std::shared_ptr<Tween> tween) {
  if (!updating_) {
    Sweep();
  }
  tweens_.push_back({std::move(tween), Time::FrameCount()});
}

int TweenRunner::Kill(const void* targetId) {
  int killed = 0;
  for (auto& entry : tweens_) {
    if (entry.tween->IsPlaying() && entry.tween->Target() == targetId) {
      entry.tween->Kill();
      ++killed;
    }
  }
  if (!updating_) {
    Sweep();
  }
  return killed;
}

int TweenRunner::PlayingCount() const {
  return static_cast<int>(std::count_if(tweens_.begin(), tweens_.end(),
                                        [](const Entry& e) { return e.tween->IsPlaying(); }));
}

int TweenRunner::PlayingCount(const void* targetId) const {
  return static_cast<int>(std::count_if(tweens_.begin(), tweens_.end(), [targetId](const Entry& e) {
    return e.tween->IsPlaying() && e.tween->Target() == targetId;
  }));
}

void TweenRunner::Update() {
  const long frame = Time::FrameCount();
  const double dt = Time::DeltaTime();
  updating_ = true;
  // Tweens played by callbacks during this pass are appended behind `n` and wait for the next
  // frame; entries are copied out because appending may move the list.
  const std::size_t n = tweens_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Entry entry = tweens_[i];
    if (entry.playFrame == frame) {
      continue;
    }
    try {
      entry.tween->Update(dt);
    } catch (const std::exception& e) {
      // As with routines: a failing callback ends its tween and goes to the logger.
      entry.tween->state_ = Tween::State::Killed;
      Logger::LogException(e);
    }
  }
  updating_ = false;
  Sweep();
}

void TweenRunner::Sweep() {
  // Ended tweens are released after the list is whole again: their callbacks' captures may own
  // objects whose destruction plays or kills tweens.
  std::vector<Entry> ended;
  auto keep = std::stable_partition(tweens_.begin(), tweens_.end(),
                                    [](const Entry& e) { return e.tween->IsPlaying(); });
  ended.assign(std::make_move_iterator(keep), std::make_move_iterator(tweens_.end()));
  tweens_.erase(keep, tweens_.end());
}

int Kill(const void* targetId) {
  auto* player = Player::TryCurrent();
  if (player == nullptr) {
    return 0;
  }
  auto* runner = player->FindService<TweenRunner>();
  return runner != nullptr ? runner->Kill(targetId) : 0;
}

} // namespace engine::tween
