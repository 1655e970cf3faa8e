#pragma once

// Internal: the scene's private operations, shared by the engine's own sources.

#include <memory>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/scene_object.h"

namespace engine {

struct SceneAccess {
  /// Runs one hook of a behaviour; an exception ends that hook only and goes to the logger, so one
  /// failing component never breaks the frame or the hooks of the others.
  template <class F> static void Guarded(F&& hook) {
    try {
      hook();
    } catch (const std::exception& e) {
      LogHookError(e);
    } catch (...) {
      LogHookError(Exception("Unknown exception in a behaviour hook"));
    }
  }
  static void LogHookError(const std::exception& e);

  static std::vector<std::shared_ptr<detail::RoutineState>>& Routines(Behaviour& b) {
    return b.routines_;
  }
  static bool Started(const Behaviour& b) { return b.started_; }
  static void RunStart(Behaviour& b) {
    b.started_ = true;
    Guarded([&] { b.Start(); });
  }
  static void RunUpdate(Behaviour& b) {
    Guarded([&] { b.Update(); });
  }
  /// Runs the creation hook once, then the enable hook when the behaviour is enabled.
  static void RunAwakeAndEnable(Behaviour& b);
  static void RunEnable(Behaviour& b);
  static void RunDisable(Behaviour& b) {
    if (b.enabledCalled_) {
      b.enabledCalled_ = false;
      Guarded([&] { b.OnDisable(); });
    }
  }
  static void RunDestroyHook(Behaviour& b) {
    if (b.awoken_) {
      Guarded([&] { b.OnDestroy(); });
    }
  }
  /// `object` and its descendants, parents first.
  static void CollectSubtree(const std::shared_ptr<SceneObject>& object,
                             std::vector<std::shared_ptr<SceneObject>>& out);
  static void MarkObjectDestroyed(SceneObject& o);
  static void MarkComponentDestroyed(Component& c) { c.componentDestroyed_ = true; }
  static void RemoveComponent(SceneObject& o, const std::shared_ptr<Component>& c);
  /// `object` just became active in the hierarchy: wake and enable what it holds.
  static void Activate(SceneObject& object);
  /// `object` just stopped being active in the hierarchy: disable and end routines.
  static void Deactivate(SceneObject& object);
  static bool& PendingDestroy(SceneObject& o) { return o.pendingDestroy_; }
  static bool& PendingDestroy(Component& c) { return c.pendingDestroy_; }
  static void SetPersistent(SceneObject& o) { o.persistent_ = true; }
  static Node* ParentOf(const Node& n) { return n.parent_; }
  static const std::vector<Node*>& ChildrenOf(const Node& n) { return n.children_; }
};

} // namespace engine
