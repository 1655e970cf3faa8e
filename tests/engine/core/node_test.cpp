/*
 * Checks scene nodes: how local placement combines with the parents, what reparenting preserves,
 * sibling order, inherited activity and the corners of UI rectangles. The fixture holds a Player
 * for the length of each test, and the objects are created while it exists. Setters and getters
 * share a name, so a call with a value writes and one without reads.
 */
#include "engine/core/node.h"

#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace {

using engine::Quat;
using engine::SceneObject;
using engine::Vec3;

// Rotations go through floating-point trigonometry, so each component is compared with a tolerance
// and not for equality.
void ExpectNear(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4);
  EXPECT_NEAR(a.y, b.y, 1e-4);
  EXPECT_NEAR(a.z, b.z, 1e-4);
}

class NodeTest : public ::testing::Test {
protected:
  engine::Player player;
};

TEST_F(NodeTest, WorldPlacementComposesParents) {
  auto parent = SceneObject::Create("p")->GetNode();
  auto child = SceneObject::Create("c")->GetNode();
  child->SetParent(parent, false);
  parent->LocalPosition({10, 0, 0});
  parent->LocalRotation(Quat::Euler({0, 0, 90}));
  parent->LocalScale({2, 2, 2});
  child->LocalPosition({1, 0, 0});
  // Scale applies first, then rotation, then translation: (1,0,0) doubles to (2,0,0), turns by 90
  // degrees to (0,2,0) and moves by (10,0,0) to (10,2,0).
  ExpectNear(child->Position(), {10, 2, 0});
  ExpectNear(child->LossyScale(), {2, 2, 2});
  child->Position({10, 0, 0});
  ExpectNear(child->LocalPosition(), {0, 0, 0});
}

TEST_F(NodeTest, SetParentKeepsWorldPlacementOnRequest) {
  auto parent = SceneObject::Create("p")->GetNode();
  parent->LocalPosition({5, 5, 0});
  parent->LocalRotation(Quat::Euler({0, 0, 45}));
  parent->LocalScale({2, 1, 1});
  auto child = SceneObject::Create("c")->GetNode();
  child->LocalPosition({1, 2, 3});

  // Without the second argument the world position is kept and the local one recalculated; passing
  // false, as below, keeps the local values and lets the world position change.
  child->SetParent(parent);
  ExpectNear(child->Position(), {1, 2, 3});
  auto other = SceneObject::Create("o")->GetNode();
  other->LocalPosition({1, 2, 3});
  other->SetParent(parent, false);
  ExpectNear(other->LocalPosition(), {1, 2, 3});

  child->SetParent(nullptr);
  ExpectNear(child->Position(), {1, 2, 3});
  EXPECT_EQ(child->Parent(), nullptr);
  // other is already a child of parent, so this would close a loop in the hierarchy.
  EXPECT_THROW(parent->SetParent(other), engine::ArgumentError);
}

TEST_F(NodeTest, ChildrenKeepTheirOrderAndSiblingIndex) {
  auto root = SceneObject::Create("root")->GetNode();
  std::vector<std::shared_ptr<engine::Node>> kids;
  for (const char* n : {"a", "b", "c"}) {
    kids.push_back(SceneObject::Create(n)->GetNode());
    kids.back()->SetParent(root);
  }
  EXPECT_EQ(root->ChildCount(), 3);
  EXPECT_EQ(kids[2]->GetSiblingIndex(), 2);
  kids[2]->SetAsFirstSibling();
  EXPECT_EQ(root->GetChild(0), kids[2]);
  EXPECT_EQ(kids[0]->GetSiblingIndex(), 1);
  // An index past the end is clamped to the last place, here 2.
  kids[2]->SetSiblingIndex(99);
  EXPECT_EQ(root->GetChild(2), kids[2]);
  EXPECT_EQ(root->Find("b"), kids[1]);
  EXPECT_THROW((void)root->GetChild(3), engine::ArgumentError);

  engine::Destroy(kids[1]->Owner());
  // The child list is read after a full frame, when the destroyed object has left it and the node
  // behind it has moved up from 2 to 1.
  player.Step();
  EXPECT_EQ(root->ChildCount(), 2);
  EXPECT_EQ(kids[2]->GetSiblingIndex(), 1);
}

TEST_F(NodeTest, ReparentingUnderInactiveParentDeactivates) {
  auto off = SceneObject::Create("off");
  off->SetActive(false);
  auto c = SceneObject::Create("c");
  c->GetNode()->SetParent(off->GetNode());
  EXPECT_FALSE(c->ActiveInHierarchy());
  c->GetNode()->SetParent(nullptr);
  // The object's own active flag was never changed, so leaving the inactive parent is enough to
  // bring it back.
  EXPECT_TRUE(c->ActiveInHierarchy());
}

TEST_F(NodeTest, UIRectCornersAreBottomLeftTopLeftTopRightBottomRight) {
  auto ui = SceneObject::Create("ui", true)->GetUIRect();
  ui->Size({100, 50});
  // With the pivot at (0,0) the position is the bottom-left corner, so top-right is (10+100,
  // 20+50).
  ui->Pivot({0, 0});
  ui->LocalPosition({10, 20, 0});
  auto c = ui->GetWorldCorners();
  ExpectNear(c[0], {10, 20, 0});
  ExpectNear(c[1], {10, 70, 0});
  ExpectNear(c[2], {110, 70, 0});
  ExpectNear(c[3], {110, 20, 0});

  // Corners follow the object's own frame: rotated 90 degrees, bottom-left stays first.
  ui->Pivot({0.5f, 0.5f});
  ui->LocalPosition({0, 0, 0});
  ui->LocalRotation(Quat::Euler({0, 0, 90}));
  c = ui->GetWorldCorners();
  // With a centred pivot the corner starts at (-50,-25); a 90 degree turn maps (x,y) to (-y,x),
  // giving (25,-50).
  ExpectNear(c[0], {25, -50, 0});
  ExpectNear(c[2], {-25, 50, 0});
}

} // namespace
