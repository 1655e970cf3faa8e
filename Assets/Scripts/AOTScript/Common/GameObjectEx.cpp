/*
 * Helpers that act on scene objects through their components and nodes. The active-flag calls
 * quietly accept a missing component, while many of the others pass their argument through
 * Require, which turns null into a NullReferenceError. Layer changes set the object first and then
 * recurse through its child nodes, either resolving a layer name or carrying a ready index.
 */
#include "Assets/Scripts/AOTScript/Common/GameObjectEx.h"

#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/scene.h"
#include "engine/tween/tween_runner.h"
#include "engine/ui/button.h"
#include "engine/ui/toggle.h"

namespace {

// A null argument is the caller's error; report it as the engine does rather than crash.
template <class P> const P& Require(const P& p) {
  if (p == nullptr) {
    throw engine::NullReferenceError("Object reference not set to an instance of an object.");
  }
  // Hands back the caller's own reference, so the check can be chained, as in
  // Require(go)->GetNode(), without copying the shared pointer.
  return p;
}

} // namespace

bool GameObjectEx::IsNull(std::span<const std::shared_ptr<const void>> list) {
  for (const auto& item : list) {
    if (item == nullptr) {
      return true;
    }
  }
  return false;
}

void GameObjectEx::SetActiveEx(const std::shared_ptr<engine::Component>& go, bool b) {
  // IsLive rather than a null test, because a reference to a destroyed object is still not null.
  if (!engine::IsLive(go)) {
    return;
  }
  if (const auto object = go->Owner()) {
    object->SetActive(b);
  }
}

bool GameObjectEx::GetActiveEx(const std::shared_ptr<engine::Component>& go) {
  if (!engine::IsLive(go)) {
    return false;
  }
  const auto object = go->Owner();
  return object != nullptr && object->ActiveSelf();
}

void GameObjectEx::SetLayer(const std::shared_ptr<engine::SceneObject>& go, EGameLayer gameLayer,
                            bool isChild) {
  Require(go)->Layer(GameLayerMask::NameToLayer(gameLayer));
  if (isChild) {
    SetChildLayer(go->GetNode(), gameLayer);
  }
}

void GameObjectEx::SetIntLayer(const std::shared_ptr<engine::SceneObject>& go, std::int32_t layer,
                               bool isChild) {
  Require(go)->Layer(layer);
  if (isChild) {
    SetChildIntLayer(go->GetNode(), layer);
  }
}

void GameObjectEx::SetChildLayer(const std::shared_ptr<engine::Node>& parent,
                                 EGameLayer gameLayer) {
  // The parent itself is not touched, as SetLayer has already set it. A node without children ends
  // the recursion.
  for (int i = 0; i < parent->ChildCount(); ++i) {
    const auto child = parent->GetChild(i);
    child->Owner()->Layer(GameLayerMask::NameToLayer(gameLayer));
    SetChildLayer(child, gameLayer);
  }
}

void GameObjectEx::SetChildIntLayer(const std::shared_ptr<engine::Node>& parent,
                                    std::int32_t gameLayer) {
  // Depth first: for children A and B, where A has a child A1, the order is A, A1, B.
  for (int i = 0; i < parent->ChildCount(); ++i) {
    const auto child = parent->GetChild(i);
    child->Owner()->Layer(gameLayer);
    SetChildIntLayer(child, gameLayer);
  }
}

std::shared_ptr<engine::UIRect>
GameObjectEx::rectTransform(const std::shared_ptr<engine::Component>& cp) {
  const auto object = Require(cp)->Owner();
  return object != nullptr ? object->GetUIRect() : nullptr;
}

void GameObjectEx::StopAllCoroutines(const std::shared_ptr<engine::SceneObject>& go) {
  for (const auto& component : Require(go)->Components()) {
    // The cast gives null for components that are not behaviours, so the loop passes over them
    // until the first match.
    if (auto* behaviour = dynamic_cast<engine::Behaviour*>(component.get())) {
      behaviour->StopAllRoutines();
      return;
    }
  }
}

void GameObjectEx::StopTweens(const std::shared_ptr<engine::SceneObject>& go) {
  const auto& node = Require(go)->GetNode();
  // Only direct children are visited; tweens that target a grandchild keep running.
  for (int i = 0; i < node->ChildCount(); ++i) {
    engine::tween::Kill(node->GetChild(i));
  }
  engine::tween::Kill(node);
}

void GameObjectEx::SetParent(const std::shared_ptr<engine::SceneObject>& go,
                             const std::shared_ptr<engine::Node>& parent) {
  // With true the world transform is kept, so the local values change to suit the new parent.
  Require(go)->GetNode()->SetParent(parent, true);
}

void GameObjectEx::RemoveChild(const std::shared_ptr<engine::Node>& node) {
  Require(node);
  // Destruction waits for the end of the frame, so the indices stay valid during the loop.
  for (int i = 0; i < node->ChildCount(); ++i) {
    engine::Destroy(node->GetChild(i)->Owner());
  }
}

void GameObjectEx::DelChildren(const std::shared_ptr<engine::Node>& node) {
  RemoveChild(node);
}

std::array<float, 4> GameObjectEx::GetWorldCorners(const std::shared_ptr<engine::SceneObject>& go) {
  const auto rect = Require(go)->GetUIRect();
  if (rect == nullptr) {
    return {0, 0, 0, 0};
  }
  const auto corners = rect->GetWorldCorners();
  // Corners 0 and 2 are diagonal opposites: an unrotated rectangle from (1, 2) to (5, 4) gives {1,
  // 2, 5, 4}.
  return {corners[0].x, corners[0].y, corners[2].x, corners[2].y};
}

void GameObjectEx::AddListener(const std::shared_ptr<engine::ui::Button>& btn,
                               engine::Delegate<void()> action) {
  // Clearing first keeps repeated calls from stacking up: after two calls, a click runs the second
  // action and no longer the first.
  Require(btn)->onClick.RemoveAllListeners();
  btn->onClick.AddListener(std::move(action));
}

void GameObjectEx::AddListener(const std::shared_ptr<engine::ui::Toggle>& btn,
                               engine::Delegate<void(bool)> action) {
  // The same replacement as for buttons, but the action also receives the toggle event's bool.
  Require(btn)->onValueChanged.RemoveAllListeners();
  btn->onValueChanged.AddListener(std::move(action));
}
