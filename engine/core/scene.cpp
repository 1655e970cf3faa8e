/*
 * Marks scene objects and components for later destruction and answers queries over the current
 * world's lists. Destroy() only sets a pending flag and queues the target, so it stays findable
 * until the world works through the queue. UnloadSceneObjects() skips the queues and destroys at
 * once.
 */
#include "engine/core/scene.h"

#include "engine/core/node.h"
#include "engine/core/player.h"
#include "engine/core/scene_access.h"
#include "engine/core/world.h"

namespace engine {

void Destroy(const std::shared_ptr<SceneObject>& object) {
  if (!object || object->IsDestroyed()) {
    return;
  }
  bool& pending = SceneAccess::PendingDestroy(*object);
  if (pending) {
    return;
  }
  pending = true;
  detail::CurrentWorld().destroyQueue.push_back(object);
}

void Destroy(const std::shared_ptr<Component>& component) {
  if (!component || component->IsDestroyed()) {
    return;
  }
  // An object's own node is refused here, since the object keeps it for its whole life and the
  // hierarchy links run through it.
  if (auto owner = component->Owner(); owner && owner->GetNode() == component) {
    return;
  }
  bool& pending = SceneAccess::PendingDestroy(*component);
  if (pending) {
    return;
  }
  pending = true;
  detail::CurrentWorld().componentDestroyQueue.push_back(component);
}

bool IsMarkedForDestroy(const std::shared_ptr<SceneObject>& object) {
  return object && SceneAccess::PendingDestroy(*object);
}

void KeepAcrossLoads(const std::shared_ptr<SceneObject>& object) {
  if (!object || object->IsDestroyed()) {
    return;
  }
  // Only roots are tested for persistence on unload, so the flag has to go to the topmost
  // ancestor: for A > B > C, passing C marks A.
  Node* root = object->GetNode().get();
  while (SceneAccess::ParentOf(*root) != nullptr) {
    root = SceneAccess::ParentOf(*root);
  }
  if (auto o = root->Owner()) {
    SceneAccess::SetPersistent(*o);
  }
}

void UnloadSceneObjects() {
  auto& w = detail::CurrentWorld();
  // This is a separate list that shares ownership, so the loop does not walk the world's own root
  // list while objects are being destroyed.
  auto roots = RootSceneObjects();
  for (auto& o : roots) {
    if (!o->IsPersistent()) {
      w.DestroyNow(o);
    }
  }
  w.Compact();
}

std::vector<std::shared_ptr<SceneObject>> AllSceneObjects() {
  std::vector<std::shared_ptr<SceneObject>> out;
  for (auto& o : detail::CurrentWorld().objects) {
    if (!o->IsDestroyed()) {
      out.push_back(o);
    }
  }
  return out;
}

std::vector<std::shared_ptr<SceneObject>> RootSceneObjects() {
  std::vector<std::shared_ptr<SceneObject>> out;
  for (Node* n : detail::CurrentWorld().roots) {
    if (auto o = n->Owner(); o && !o->IsDestroyed()) {
      out.push_back(std::move(o));
    }
  }
  return out;
}

std::shared_ptr<SceneObject> FindSceneObject(const std::string& name) {
  for (auto& o : detail::CurrentWorld().objects) {
    if (!o->IsDestroyed() && o->Name() == name && o->ActiveInHierarchy()) {
      return o;
    }
  }
  return nullptr;
}

namespace detail {
void ForEachActiveComponent(const std::function<void(const std::shared_ptr<Component>&)>& visit) {
  // Iterates over a copy because a visitor may create objects, which appends to the world's list
  // and could invalidate the iteration.
  auto objects = CurrentWorld().objects;
  for (auto& o : objects) {
    if (o->IsDestroyed() || !o->ActiveInHierarchy()) {
      continue;
    }
    for (auto& c : o->Components()) {
      if (!c->IsDestroyed()) {
        visit(c);
      }
    }
  }
}
} // namespace detail

} // namespace engine
