/*
 * Reads the clock values of the current player's world, looked up anew on each call, with neutral
 * answers when there is no player: 0, or 1 for the scale.
 */
#include "engine/core/time.h"

#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/world.h"

namespace engine {

namespace {
detail::World* W() {
  auto* p = Player::TryCurrent();
  return p != nullptr ? &p->World() : nullptr;
}
} // namespace

double Time::GameTime() {
  return W() ? W()->gameTime : 0.0;
}
double Time::DeltaTime() {
  return W() ? W()->deltaTime : 0.0;
}
double Time::UnscaledDeltaTime() {
  return W() ? W()->unscaledDeltaTime : 0.0;
}
double Time::RealTime() {
  return W() ? W()->realTime : 0.0;
}
float Time::TimeScale() {
  return W() ? W()->timeScale : 1.0f;
}
void Time::TimeScale(float value) {
  // Checked before the lookup, so a negative scale throws even without a player.
  if (value < 0) {
    throw ArgumentError("Time scale cannot be negative");
  }
  if (auto* w = W()) {
    w->timeScale = value;
  }
}
long Time::FrameCount() {
  return W() ? W()->frameCount : 0;
}

} // namespace engine
