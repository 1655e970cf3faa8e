#pragma once

#include <memory>

#include "Assets/Scripts/LoadDll.h"
#include "engine/core/behaviour.h"

/// The start scene's activator: when created it activates the (inactive) object that carries the
/// start-up component, whose own creation then runs inside that call.
class LoadSteam : public engine::Behaviour {
public:
  /// The start-up component whose scene object is activated.
  std::shared_ptr<LoadDll> loaddllEvent;

protected:
  /// Activates the object of `loaddllEvent`; NullReferenceError when it is not set.
  void Awake() override;
};
