#pragma once

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"

namespace engine {

/// A component with a life: creation hook (`Awake`), enable and disable, `Start` before its
/// first update, per-frame `Update`, `OnDestroy`; and routines that run on it.
class Behaviour : public Component {
public:
  ~Behaviour() override;

  /// Whether updates run (routines keep running while disabled, as long as the object is active).
  [[nodiscard]] bool Enabled() const { return enabled_; }
  void Enabled(bool value);
  /// Enabled and its object active in the hierarchy.
  [[nodiscard]] bool IsActiveAndEnabled() const;

  /// Starts `routine` on this behaviour: its first step runs inside this call. Returns a handle
  /// also when the routine ends in that step; an empty handle when the object is not active.
  RoutineHandle StartRoutine(Routine routine);
  /// Stops the routine: no further steps, its frame is destroyed at once (after its current step
  /// when it is the one running). An ended routine or an empty handle: nothing happens.
  void StopRoutine(const RoutineHandle& handle);
  /// Stops every routine of this behaviour.
  void StopAllRoutines();

  /// Whether the creation hook has run.
  [[nodiscard]] bool Awoken() const { return awoken_; }

protected:
  /// Creation hook: when the behaviour is added to an active object or its object first becomes
  /// active. Runs once.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnDisable() {}
  /// Runs when a behaviour whose creation hook ran is destroyed.
  virtual void OnDestroy() {}

private:
  friend struct SceneAccess;
  friend class Player;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false; // OnEnable ran and OnDisable has not yet
  std::vector<std::shared_ptr<detail::RoutineState>> routines_;
};

} // namespace engine
