/*
 * Keeps the scene tree and converts between local and world placement. A node stores its placement
 * relative to its parent; world values are computed on request by walking parent_ up to the root,
 * so moving a parent moves its subtree without further updates. Children are listed in their
 * parent, roots in the current player's world, and a move has to keep parent_ and the matching
 * list in step.
 */
#include "engine/core/node.h"

#include <algorithm>

#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_access.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace engine {

namespace {

std::shared_ptr<Node> Shared(Node* n) {
  return n == nullptr ? nullptr : std::static_pointer_cast<Node>(n->shared_from_this());
}

// Null when the node is a root and no player is current, so callers must check. Edits to the list
// change the tree itself.
std::vector<Node*>* SiblingList(Node* parent) {
  if (parent != nullptr) {
    return const_cast<std::vector<Node*>*>(&SceneAccess::ChildrenOf(*parent));
  }
  auto* player = Player::TryCurrent();
  return player != nullptr ? &player->World().roots : nullptr;
}

} // namespace

std::shared_ptr<Node> Node::Parent() const {
  return Shared(parent_);
}

void Node::Detach() {
  // parent_ selects the list, so it is cleared only after the entry is erased. A detached node is
  // in no list, not even the roots.
  if (auto* list = SiblingList(parent_)) {
    auto it = std::find(list->begin(), list->end(), this);
    if (it != list->end()) {
      list->erase(it);
    }
  }
  parent_ = nullptr;
}

void Node::SetParent(const std::shared_ptr<Node>& parent, bool worldPositionStays) {
  Node* target = parent.get();
  if (target == parent_) {
    return;
  }
  // Starts at the target itself, so passing this node is refused too. Nothing has changed yet, so
  // a throw leaves the tree as it was; a cycle would make the walks up parent_ endless.
  for (Node* p = target; p != nullptr; p = p->parent_) {
    if (p == this) {
      throw ArgumentError("SetParent: a node cannot become its own ancestor");
    }
  }
  // Read before Detach(), because the world values depend on the old parent chain.
  auto owner = Owner();
  bool wasActive = owner && owner->ActiveInHierarchy();
  Vec3 worldPos = Position();
  Quat worldRot = Rotation();
  Vec3 worldScale = LossyScale();

  Detach();
  parent_ = target;
  if (auto* list = SiblingList(parent_)) {
    list->push_back(this);
  }

  if (worldPositionStays) {
    Quat parentRot = target != nullptr ? target->Rotation() : Quat{};
    Vec3 parentScale = target != nullptr ? target->LossyScale() : Vec3::One();
    localRotation_ = parentRot.Inverse() * worldRot;
    // A zero parent scale gives 0 instead of a division by zero. Otherwise a world scale of 2
    // under a parent scale of 4 becomes a local 0.5.
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    localScale_ = {div(worldScale.x, parentScale.x), div(worldScale.y, parentScale.y),
                   div(worldScale.z, parentScale.z)};
    Position(worldPos);
  }

  if (owner && !owner->IsDestroyed()) {
    bool nowActive = owner->ActiveInHierarchy();
    if (!wasActive && nowActive) {
      SceneAccess::Activate(*owner);
    } else if (wasActive && !nowActive) {
      SceneAccess::Deactivate(*owner);
    }
  }
}

std::shared_ptr<Node> Node::GetChild(int index) const {
  if (index < 0 || index >= ChildCount()) {
    throw ArgumentError("GetChild: index out of range");
  }
  return Shared(children_[static_cast<size_t>(index)]);
}

std::vector<std::shared_ptr<Node>> Node::Children() const {
  std::vector<std::shared_ptr<Node>> out;
  out.reserve(children_.size());
  for (Node* c : children_) {
    out.push_back(Shared(c));
  }
  return out;
}

std::shared_ptr<Node> Node::Find(const std::string& name) const {
  for (Node* c : children_) {
    if (c->GetName() == name) {
      return Shared(c);
    }
  }
  return nullptr;
}

int Node::GetSiblingIndex() const {
  auto* list = SiblingList(parent_);
  if (list == nullptr) {
    return 0;
  }
  auto it = std::find(list->begin(), list->end(), this);
  return it == list->end() ? 0 : static_cast<int>(it - list->begin());
}

void Node::SetSiblingIndex(int index) {
  auto* list = SiblingList(parent_);
  if (list == nullptr) {
    return;
  }
  auto it = std::find(list->begin(), list->end(), this);
  if (it == list->end()) {
    return;
  }
  list->erase(it);
  // Clamped after the removal, so index means the final place: moving A in [A, B, C, D] to 2 gives
  // [B, C, A, D].
  index = std::clamp(index, 0, static_cast<int>(list->size()));
  list->insert(list->begin() + index, this);
}

void Node::SetAsLastSibling() {
  if (auto* list = SiblingList(parent_)) {
    SetSiblingIndex(static_cast<int>(list->size()));
  }
}

Vec3 Node::Position() const {
  return parent_ != nullptr ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Node::Position(Vec3 world) {
  localPosition_ = parent_ != nullptr ? parent_->InverseTransformPoint(world) : world;
}

Quat Node::Rotation() const {
  return parent_ != nullptr ? parent_->Rotation() * localRotation_ : localRotation_;
}

void Node::Rotation(Quat world) {
  localRotation_ = parent_ != nullptr ? parent_->Rotation().Inverse() * world : world;
}

Vec3 Node::LossyScale() const {
  return parent_ != nullptr ? Vec3::Scale(parent_->LossyScale(), localScale_) : localScale_;
}

Vec3 Node::TransformPoint(Vec3 local) const {
  // Scale, then rotation, then offset: with position x 10, scale 2 and no rotation, local x 3
  // becomes 16 in the parent's space.
  Vec3 inParent = localPosition_ + localRotation_ * Vec3::Scale(localScale_, local);
  return parent_ != nullptr ? parent_->TransformPoint(inParent) : inParent;
}

Vec3 Node::InverseTransformPoint(Vec3 world) const {
  // Undoes TransformPoint() in reverse, outermost ancestor first: x 16 goes back to (16 - 10) / 2
  // = 3.
  Vec3 inParent = parent_ != nullptr ? parent_->InverseTransformPoint(world) : world;
  Vec3 unrotated = localRotation_.Inverse() * (inParent - localPosition_);
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  return {div(unrotated.x, localScale_.x), div(unrotated.y, localScale_.y),
          div(unrotated.z, localScale_.z)};
}

std::array<Vec3, 4> UIRect::GetWorldCorners() const {
  // Corners are relative to the pivot: size 100 and pivot 0.5 give -50 to 50 on that axis.
  float x0 = -pivot_.x * size_.x, y0 = -pivot_.y * size_.y;
  float x1 = x0 + size_.x, y1 = y0 + size_.y;
  return {TransformPoint({x0, y0, 0}), TransformPoint({x0, y1, 0}), TransformPoint({x1, y1, 0}),
          TransformPoint({x1, y0, 0})};
}

} // namespace engine
