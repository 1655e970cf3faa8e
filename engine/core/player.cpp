/*
 * Drives frames for one scene world, either with time steps supplied by the caller or in real
 * time. Step, StepUntil and Run all go through RunFrame, which advances the clock and then runs
 * the phases in a fixed order. Players nest through gCurrent: a new one becomes current and
 * remembers the one before it, which its destructor restores.
 */
#include "engine/core/player.h"

#include <chrono>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/world.h"

namespace engine {

namespace {
Player* gCurrent = nullptr;
}

Player::Player() : world_(std::make_unique<detail::World>()), previous_(gCurrent) {
  gCurrent = this;
  Application::ClearQuitRequest();
  Application::IsPlaying(true);
}

Player::~Player() {
  world_->DestroyAll();
  frameHooks_.clear();
  idleWaiter_ = nullptr;
  // The map shares ownership, so it is emptied first; popping serviceOrder_ then releases the
  // services newest first.
  services_.clear();
  while (!serviceOrder_.empty()) {
    serviceOrder_.pop_back();
  }
  world_->DestroyAll();
  if (gCurrent == this) {
    gCurrent = previous_;
  }
  Application::IsPlaying(gCurrent != nullptr);
}

Player& Player::Current() {
  if (gCurrent == nullptr) {
    throw InvalidOperationError("No player is running");
  }
  return *gCurrent;
}

Player* Player::TryCurrent() {
  return gCurrent;
}

void Player::Step(double dt) {
  RunFrame(dt);
}

bool Player::StepUntil(const std::function<bool()>& done, int maxFrames, double dt) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) {
      return true;
    }
    RunFrame(dt);
    if (idleWaiter_) {
      idleWaiter_(0.001);
    }
  }
  // One last test, as the final frame may have met the condition; with maxFrames 0 it is the only
  // one.
  return done();
}

int Player::Run(double fps, double maxSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto frame = std::chrono::duration<double>(1.0 / (fps > 0 ? fps : 60.0));
  const auto start = Clock::now();
  auto last = start;
  auto next = start;
  Application::ClearQuitRequest();
  for (;;) {
    auto now = Clock::now();
    double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    RunFrame(dt);
    if (Application::QuitRequested()) {
      return 0;
    }
    if (maxSeconds > 0 &&
        std::chrono::duration<double>(Clock::now() - start).count() >= maxSeconds) {
      return 1;
    }
    // Counts from the planned time, not from now, so small wake-up delays do not add up.
    next += std::chrono::duration_cast<Clock::duration>(frame);
    now = Clock::now();
    if (next < now) {
      next = now; // a slow frame does not make the following ones rush
    }
    // Wait for the next frame: in the idle waiter (network) when there is one, else asleep. The
    // waiter may return early, so it is called again until the frame is due.
    while ((now = Clock::now()) < next) {
      double left = std::chrono::duration<double>(next - now).count();
      if (idleWaiter_) {
        idleWaiter_(left);
      } else {
        std::this_thread::sleep_until(next);
      }
    }
  }
}

int Player::AddFrameHook(std::function<void()> hook) {
  int id = nextHookId_++;
  frameHooks_.emplace_back(id, std::move(hook));
  return id;
}

void Player::RemoveFrameHook(int id) {
  std::erase_if(frameHooks_, [id](const auto& h) { return h.first == id; });
}

void Player::RunFrame(double dt) {
  auto& w = *world_;
  if (dt < 0) {
    dt = 0;
  }
  ++w.frameCount;
  w.unscaledDeltaTime = dt;
  // With dt 0.02 and timeScale 0.5, game time gains 0.01 and real time 0.02.
  w.deltaTime = dt * w.timeScale;
  w.gameTime += w.deltaTime;
  w.realTime += dt;
  w.BeginFrame();

  // Iterates over a copy, because a hook may add or remove hooks. A hook removed here still runs
  // this frame; an added one starts with the next.
  auto hooks = frameHooks_;
  for (auto& [id, hook] : hooks) {
    hook();
  }
  w.RunStarts();
  w.RunUpdates();
  w.RunRoutines();
  w.RunEndOfFrame();
  w.DestroyMarked();
}

} // namespace engine
