#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/node.h"
#include "engine/core/object.h"

namespace engine {

/// An object of the scene: a name, an active flag, a layer and an ordered list of components,
/// the first of which is its node. Made with `Create`; the scene holds it until it is destroyed.
class SceneObject : public Object, public std::enable_shared_from_this<SceneObject> {
  struct Key {};

public:
  /// A new active root object with a plain node (or a UI rectangle when `ui`), in the scene.
  [[nodiscard]] static std::shared_ptr<SceneObject> Create(std::string name = "New Object",
                                                           bool ui = false);
  /// Internal: use `Create`.
  SceneObject(Key, std::string name);
  ~SceneObject() override;
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  [[nodiscard]] std::string GetName() const override { return name_; }
  [[nodiscard]] const std::string& Name() const { return name_; }
  void Name(std::string value) { name_ = std::move(value); }

  /// The object's own active flag.
  [[nodiscard]] bool ActiveSelf() const { return activeSelf_; }
  /// Active itself and all its ancestors are.
  [[nodiscard]] bool ActiveInHierarchy() const;
  /// Activating runs the creation hooks and enables of what becomes active; deactivating
  /// disables behaviours and ends their routines.
  void SetActive(bool value);

  /// Layer index from 0 to 31.
  [[nodiscard]] int Layer() const { return layer_; }
  void Layer(int value) { layer_ = value; }

  /// Kept across scene loads (only root objects are).
  [[nodiscard]] bool IsPersistent() const { return persistent_; }

  [[nodiscard]] const std::shared_ptr<Node>& GetNode() const { return node_; }
  /// The node as a UI rectangle; null for an object without one.
  [[nodiscard]] std::shared_ptr<UIRect> GetUIRect() const {
    return std::dynamic_pointer_cast<UIRect>(node_);
  }

  /// Makes a component of class `T` and attaches it; its creation hook runs at once when the
  /// object is active in the hierarchy.
  template <class T, class... Args> std::shared_ptr<T> AddComponent(Args&&... args) {
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    Attach(c);
    return c;
  }
  /// Attaches a component made elsewhere (a type registry's factory). ArgumentError when it is
  /// null or already attached.
  void AddComponent(const std::shared_ptr<Component>& component) { Attach(component); }

  /// The first component of class `T` (or derived), or null.
  template <class T> [[nodiscard]] std::shared_ptr<T> GetComponent() const {
    for (const auto& c : components_) {
      if (auto t = std::dynamic_pointer_cast<T>(c)) {
        return t;
      }
    }
    return nullptr;
  }
  /// Every component of class `T` on this object, in order.
  template <class T> [[nodiscard]] std::vector<std::shared_ptr<T>> GetComponents() const {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& c : components_) {
      if (auto t = std::dynamic_pointer_cast<T>(c)) {
        out.push_back(std::move(t));
      }
    }
    return out;
  }
  /// Components of class `T` on this object and its descendants, depth first; objects that are
  /// not active in the hierarchy are skipped unless `includeInactive`.
  template <class T>
  [[nodiscard]] std::vector<std::shared_ptr<T>>
  GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<std::shared_ptr<T>> out;
    CollectInChildren(
        [&out](const std::shared_ptr<Component>& c) {
          if (auto t = std::dynamic_pointer_cast<T>(c)) {
            out.push_back(std::move(t));
          }
        },
        includeInactive);
    return out;
  }
  /// The first of `GetComponentsInChildren<T>`, or null.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const {
    auto all = GetComponentsInChildren<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
  }

  /// All components in order, the node first. Valid until components are added or removed.
  [[nodiscard]] const std::vector<std::shared_ptr<Component>>& Components() const {
    return components_;
  }

private:
  friend struct SceneAccess;
  void Attach(const std::shared_ptr<Component>& component);
  void CollectInChildren(const std::function<void(const std::shared_ptr<Component>&)>& visit,
                         bool includeInactive) const;

  std::string name_;
  bool activeSelf_ = true;
  bool persistent_ = false;
  bool pendingDestroy_ = false;
  int layer_ = 0;
  std::shared_ptr<Node> node_;
  std::vector<std::shared_ptr<Component>> components_;
};

} // namespace engine
