#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"

namespace engine {

/// Destroys `object` and its descendants at the end of the frame. Twice is harmless; null is
/// ignored.
void Destroy(const std::shared_ptr<SceneObject>& object);
/// Destroys one component at the end of the frame (the node cannot be destroyed alone).
void Destroy(const std::shared_ptr<Component>& component);
/// Whether `object` is marked for destruction at the end of this frame.
[[nodiscard]] bool IsMarkedForDestroy(const std::shared_ptr<SceneObject>& object);

/// Keeps a root object (with its descendants) across scene loads. A child's root is kept instead.
void KeepAcrossLoads(const std::shared_ptr<SceneObject>& object);

/// Destroys at once every object not kept across loads (the first step of loading a scene).
void UnloadSceneObjects();

/// Every scene object in creation order, live ones only (including those marked for destroy).
[[nodiscard]] std::vector<std::shared_ptr<SceneObject>> AllSceneObjects();
/// Root objects in sibling order.
[[nodiscard]] std::vector<std::shared_ptr<SceneObject>> RootSceneObjects();
/// The first object active in the hierarchy with this name, or null.
[[nodiscard]] std::shared_ptr<SceneObject> FindSceneObject(const std::string& name);

namespace detail {
void ForEachActiveComponent(const std::function<void(const std::shared_ptr<Component>&)>& visit);
}

/// The components of class `T` on objects active in the hierarchy, in creation order. Objects
/// marked for destruction at the end of the frame are still found.
template <class T> [[nodiscard]] std::vector<std::shared_ptr<T>> FindLiveComponents() {
  std::vector<std::shared_ptr<T>> out;
  detail::ForEachActiveComponent([&out](const std::shared_ptr<Component>& c) {
    if (auto t = std::dynamic_pointer_cast<T>(c)) {
      out.push_back(std::move(t));
    }
  });
  return out;
}

} // namespace engine
