#pragma once

#include <memory>
#include <string>

#include "engine/core/object.h"

namespace engine {

class SceneObject;
class Node;

/// A part attached to one scene object. Made with `SceneObject::AddComponent`; destroyed with its
/// object or by `engine::Destroy`. A held component outlives its destruction as a stale reference.
class Component : public Object, public std::enable_shared_from_this<Component> {
public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  ~Component() override = default;

  /// The scene object this component is attached to; null once it is gone.
  [[nodiscard]] std::shared_ptr<SceneObject> Owner() const { return owner_.lock(); }
  /// The owner's node (every scene object has one).
  [[nodiscard]] std::shared_ptr<Node> GetNode() const;
  /// The owner's name.
  [[nodiscard]] std::string GetName() const override;
  /// Destroyed itself, or its scene object is.
  [[nodiscard]] bool IsDestroyed() const override;

  /// This component as a shared pointer of class `T` (null when it is not one).
  template <class T> [[nodiscard]] std::shared_ptr<T> SharedAs() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }

protected:
  /// Called once the component is attached, before any hook; for engine components.
  virtual void OnAttached() {}

private:
  friend class SceneObject;
  friend struct SceneAccess;
  std::weak_ptr<SceneObject> owner_;
  bool componentDestroyed_ = false;
  bool pendingDestroy_ = false;
};

} // namespace engine
