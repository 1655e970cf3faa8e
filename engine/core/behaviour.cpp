/*
 * Switches a behaviour on and off and controls its routines. Enabled runs the enable or disable
 * hook only when the value changes. Routines are started and finished through the world; without a
 * player, StopRoutine does nothing, while StopAllRoutines ends them itself.
 */
#include "engine/core/behaviour.h"

#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_access.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace engine {

Behaviour::~Behaviour() {
  // Frames of routines still held by handles go with their behaviour.
  for (auto& r : routines_) {
    r->finished = true;
    r->owner = nullptr;
    // A coroutine frame must not be destroyed while it executes, so a running one is only marked
    // finished.
    if (!r->running) {
      r->DestroyFrame();
    }
  }
}

void Behaviour::Enabled(bool value) {
  if (value == enabled_) {
    return;
  }
  enabled_ = value;
  auto owner = Owner();
  // The new flag is kept even when no hook runs.
  if (!awoken_ || IsDestroyed() || !owner || !owner->ActiveInHierarchy()) {
    return;
  }
  if (value) {
    SceneAccess::RunEnable(*this);
  } else {
    SceneAccess::RunDisable(*this);
  }
}

bool Behaviour::IsActiveAndEnabled() const {
  if (!enabled_) {
    return false;
  }
  auto owner = Owner();
  return owner && owner->ActiveInHierarchy();
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
  auto owner = Owner();
  if (!routine) {
    return {};
  }
  if (IsDestroyed() || !owner || !owner->ActiveInHierarchy()) {
    Logger::LogError("Coroutine couldn't be started because the game object '" + GetName() +
                     "' is inactive!");
    return {};
  }
  auto state = detail::CurrentWorld().Start(this, routine.Release());
  return RoutineHandle(state);
}

void Behaviour::StopRoutine(const RoutineHandle& handle) {
  const auto& state = handle.State();
  if (!state || state->finished || state->owner != this) {
    return;
  }
  // This copy keeps the routine state alive through Finish, whatever happens to the handle.
  auto keep = state;
  if (auto* player = Player::TryCurrent()) {
    player->World().Finish(keep);
  }
}

void Behaviour::StopAllRoutines() {
  if (routines_.empty()) {
    return;
  }
  // Walking a copy keeps the loop valid if Finish removes entries from routines_.
  auto all = routines_;
  auto* player = Player::TryCurrent();
  for (auto& r : all) {
    if (player != nullptr) {
      player->World().Finish(r);
    } else {
      r->finished = true;
      if (!r->running) {
        r->DestroyFrame();
      }
    }
  }
  routines_.clear();
}

} // namespace engine
