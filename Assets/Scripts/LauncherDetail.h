#pragma once

// Internal: checks shared by the launcher's components.

#include <memory>
#include <string>
#include <type_traits>

#include "engine/core/component.h"
#include "engine/core/delegate.h"
#include "engine/core/errors.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace launcher::detail {

/// `*p` when `p` is live (for an engine object: set and not destroyed; for anything else: set);
/// NullReferenceError naming the field `what` when it is missing.
template <class T> T& Live(const std::shared_ptr<T>& p, const char* what) {
  bool live = p != nullptr;
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    live = engine::IsLive(p);
  }
  if (!live) {
    throw engine::NullReferenceError(std::string("The reference '") + what +
                                     "' is not set to a live object.");
  }
  return *p;
}

/// The scene object of the live component `c`; NullReferenceError naming `what` otherwise.
template <class C>
std::shared_ptr<engine::SceneObject> ObjectOf(const std::shared_ptr<C>& c, const char* what) {
  auto owner = Live(c, what).Owner();
  if (!owner) {
    throw engine::NullReferenceError(std::string("The reference '") + what +
                                     "' has no scene object.");
  }
  return owner;
}

/// Shows or hides the scene object of the live component `c`.
template <class C> void SetObjectActive(const std::shared_ptr<C>& c, bool value, const char* what) {
  ObjectOf(c, what)->SetActive(value);
}

/// A listener that calls `method` on `self` while `self` is live and does nothing once it is
/// gone, so a widget that outlives the component never calls into a destroyed one.
template <class T, class... Args>
engine::Delegate<void(Args...)> Listener(T* self, void (T::*method)(Args...)) {
  std::weak_ptr<T> weak = self->template SharedAs<T>();
  return [weak, method](Args... args) {
    if (auto live = weak.lock(); engine::IsLive(live)) {
      ((*live).*method)(args...);
    }
  };
}

} // namespace launcher::detail
