#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

/// The placement component that every scene object has as its first component: parent, ordered
/// children, local position, rotation and scale, and the world placement derived from them.
class Node : public Component {
public:
  /// The parent node; null for a root.
  [[nodiscard]] std::shared_ptr<Node> Parent() const;
  /// Moves this node under `parent` (null: to the root), as the last child. With
  /// `worldPositionStays` the world placement is kept and the local one recomputed.
  /// Refuses (ArgumentError) to make a node its own ancestor.
  void SetParent(const std::shared_ptr<Node>& parent, bool worldPositionStays = true);

  [[nodiscard]] int ChildCount() const { return static_cast<int>(children_.size()); }
  /// The child at `index` (ArgumentError when out of range).
  [[nodiscard]] std::shared_ptr<Node> GetChild(int index) const;
  /// The children in order; valid until the hierarchy changes.
  [[nodiscard]] std::vector<std::shared_ptr<Node>> Children() const;
  /// The first child whose object is named `name`, or null.
  [[nodiscard]] std::shared_ptr<Node> Find(const std::string& name) const;

  /// Position among the parent's children (or among the roots).
  [[nodiscard]] int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();

  [[nodiscard]] Vec3 LocalPosition() const { return localPosition_; }
  void LocalPosition(Vec3 value) { localPosition_ = value; }
  [[nodiscard]] Quat LocalRotation() const { return localRotation_; }
  void LocalRotation(Quat value) { localRotation_ = value; }
  [[nodiscard]] Vec3 LocalScale() const { return localScale_; }
  void LocalScale(Vec3 value) { localScale_ = value; }

  /// World position, rotation and (lossy) scale.
  [[nodiscard]] Vec3 Position() const;
  void Position(Vec3 world);
  [[nodiscard]] Quat Rotation() const;
  void Rotation(Quat world);
  [[nodiscard]] Vec3 LossyScale() const;

  /// A point of this node's space in world space, and back.
  [[nodiscard]] Vec3 TransformPoint(Vec3 local) const;
  [[nodiscard]] Vec3 InverseTransformPoint(Vec3 world) const;

  /// Internal: takes the node out of its parent's (or the roots') list.
  void Detach();

private:
  friend class SceneObject;
  friend struct SceneAccess;

  Node* parent_ = nullptr;
  std::vector<Node*> children_;
  Vec3 localPosition_{};
  Quat localRotation_{};
  Vec3 localScale_ = Vec3::One();
};

/// The node of a UI object: adds a rectangle of `Size()` around the pivot, in the node's space.
class UIRect : public Node {
public:
  [[nodiscard]] Vec2 Size() const { return size_; }
  void Size(Vec2 value) { size_ = value; }
  /// The pivot as a fraction of the size: (0.5, 0.5) is the centre.
  [[nodiscard]] Vec2 Pivot() const { return pivot_; }
  void Pivot(Vec2 value) { pivot_ = value; }
  /// The position of the pivot relative to the parent (the local position's x and y).
  [[nodiscard]] Vec2 AnchoredPosition() const { return {LocalPosition().x, LocalPosition().y}; }
  void AnchoredPosition(Vec2 value) { LocalPosition({value.x, value.y, LocalPosition().z}); }

  /// The rectangle's corners in world space: bottom-left, top-left, top-right, bottom-right.
  [[nodiscard]] std::array<Vec3, 4> GetWorldCorners() const;

private:
  Vec2 size_{100, 100};
  Vec2 pivot_{0.5f, 0.5f};
};

} // namespace engine
