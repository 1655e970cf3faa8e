/*
 * Builds scene objects and drives the lifecycle hooks of their behaviours. Create() registers an
 * object with the world as a root, and Attach() adds components and wakes behaviours if the object
 * is active. SetActive() compares the effective state before and after the change, then sends
 * Activate() or Deactivate() down the subtree. Flags on each behaviour keep the hooks paired and
 * run creation once, even when a hook changes the hierarchy itself.
 */
#include "engine/core/scene_object.h"

#include <algorithm>

#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_access.h"
#include "engine/core/world.h"

namespace engine {

std::shared_ptr<SceneObject> SceneObject::Create(std::string name, bool ui) {
  auto& world = detail::CurrentWorld();
  auto object = std::make_shared<SceneObject>(Key{}, std::move(name));
  std::shared_ptr<Node> node;
  if (ui) {
    node = std::make_shared<UIRect>();
  } else {
    node = std::make_shared<Node>();
  }
  object->node_ = node;
  node->owner_ = object;
  // The node must be the first component: MarkObjectDestroyed() cuts the list to one entry and
  // relies on that entry being the node.
  object->components_.push_back(node);
  world.objects.push_back(object);
  world.roots.push_back(node.get());
  return object;
}

SceneObject::SceneObject(Key, std::string name) : name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

bool SceneObject::ActiveInHierarchy() const {
  if (!activeSelf_) {
    return false;
  }
  // One inactive ancestor is enough to make the object inactive, and so is an ancestor node whose
  // owner is gone.
  for (Node* p = SceneAccess::ParentOf(*node_); p != nullptr; p = SceneAccess::ParentOf(*p)) {
    auto owner = p->Owner();
    if (!owner || !owner->activeSelf_) {
      return false;
    }
  }
  return true;
}

void SceneObject::SetActive(bool value) {
  if (value == activeSelf_) {
    return;
  }
  // Taken before the flag changes. Under an inactive parent both results are false, so no hook
  // runs now; the parent's own activation reaches this object later.
  bool was = ActiveInHierarchy();
  activeSelf_ = value;
  if (IsDestroyed()) {
    return;
  }
  bool now = ActiveInHierarchy();
  if (!was && now) {
    SceneAccess::Activate(*this);
  } else if (was && !now) {
    SceneAccess::Deactivate(*this);
  }
}

void SceneObject::Attach(const std::shared_ptr<Component>& component) {
  if (!component) {
    throw ArgumentError("AddComponent: component is null");
  }
  if (!component->owner_.expired()) {
    throw ArgumentError("AddComponent: component is already attached");
  }
  // The owner is set before OnAttached() so the hook can already reach its object.
  component->owner_ = weak_from_this();
  components_.push_back(component);
  component->OnAttached();
  auto behaviour = std::dynamic_pointer_cast<Behaviour>(component);
  if (!behaviour) {
    return;
  }
  if (auto* player = Player::TryCurrent()) {
    player->World().behaviours.push_back(behaviour);
  }
  if (!IsDestroyed() && ActiveInHierarchy()) {
    SceneAccess::RunAwakeAndEnable(*behaviour);
  }
}

void SceneObject::CollectInChildren(
    const std::function<void(const std::shared_ptr<Component>&)>& visit,
    bool includeInactive) const {
  if (!includeInactive && !ActiveInHierarchy()) {
    return;
  }
  for (const auto& c : components_) {
    // Parents are visited before their children, and each recursive call repeats the activity test
    // for its own branch.
    visit(c);
  }
  for (Node* child : SceneAccess::ChildrenOf(*node_)) {
    if (auto o = child->Owner()) {
      o->CollectInChildren(visit, includeInactive);
    }
  }
}

void SceneAccess::RunAwakeAndEnable(Behaviour& b) {
  if (!b.awoken_) {
    // Set before the hook runs, so an Awake() that toggles its own object cannot cause a second
    // Awake().
    b.awoken_ = true;
    Guarded([&] { b.Awake(); });
  }
  // The creation hook may have disabled or deactivated it.
  if (b.enabled_ && !b.IsDestroyed() && b.IsActiveAndEnabled()) {
    RunEnable(b);
  }
}

void SceneAccess::RunEnable(Behaviour& b) {
  if (b.enabledCalled_) {
    return;
  }
  // RunDisable() clears this flag, so enable and disable hooks alternate, and repeated calls do
  // nothing.
  b.enabledCalled_ = true;
  if (!b.started_) {
    if (auto* player = Player::TryCurrent()) {
      player->World().pendingStart.push_back(
          std::static_pointer_cast<Behaviour>(b.shared_from_this()));
    }
  }
  Guarded([&] { b.OnEnable(); });
}

void SceneAccess::Activate(SceneObject& object) {
  // Hooks may add or remove components, so a copy is walked. The activity test is repeated for
  // each behaviour because an earlier hook may have switched the object off again.
  auto components = object.components_;
  for (auto& c : components) {
    if (auto b = std::dynamic_pointer_cast<Behaviour>(c)) {
      if (object.ActiveInHierarchy() && !b->IsDestroyed()) {
        RunAwakeAndEnable(*b);
      }
    }
  }
  auto children = object.node_->children_;
  for (Node* child : children) {
    auto o = child->Owner();
    if (o && o->activeSelf_ && !o->IsDestroyed() && object.ActiveInHierarchy()) {
      Activate(*o);
    }
  }
}

void SceneAccess::Deactivate(SceneObject& object) {
  auto components = object.components_;
  for (auto& c : components) {
    if (auto b = std::dynamic_pointer_cast<Behaviour>(c)) {
      // The disable hook runs before the routines are stopped, and is skipped for a behaviour
      // whose enable hook never ran.
      RunDisable(*b);
      b->StopAllRoutines();
    }
  }
  auto children = object.node_->children_;
  for (Node* child : children) {
    auto o = child->Owner();
    // A child switched off by its own flag was already inactive along with its subtree, so nothing
    // changes there.
    if (o && o->activeSelf_) {
      Deactivate(*o);
    }
  }
}

void SceneAccess::CollectSubtree(const std::shared_ptr<SceneObject>& object,
                                 std::vector<std::shared_ptr<SceneObject>>& out) {
  out.push_back(object);
  for (Node* child : object->node_->children_) {
    if (auto o = child->Owner()) {
      CollectSubtree(o, out);
    }
  }
}

void SceneAccess::LogHookError(const std::exception& e) {
  Logger::LogException(e);
}

void SceneAccess::MarkObjectDestroyed(SceneObject& o) {
  o.MarkDestroyed();
  // Every component is flagged before the list is cut, because those still held elsewhere can no
  // longer be reached from here afterwards.
  for (auto& c : o.components_) {
    c->componentDestroyed_ = true;
  }
  // Components that refer to their own object (or an ancestor) would otherwise keep it alive
  // forever; a destroyed object holds only its node.
  o.components_.resize(1);
  // A stale object keeps no links into the live hierarchy.
  o.node_->children_.clear();
  o.node_->parent_ = nullptr;
}

void SceneAccess::RemoveComponent(SceneObject& o, const std::shared_ptr<Component>& c) {
  auto it = std::find(o.components_.begin(), o.components_.end(), c);
  if (it != o.components_.end()) {
    o.components_.erase(it);
  }
}

} // namespace engine
