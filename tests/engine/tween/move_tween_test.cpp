/*
 * Steps a player by hand and compares node positions to pin down three rules of move tweens: when
 * the start value is taken, which space the target is in, and what is left of a tween once its
 * node's object is destroyed.
 */
#include "engine/tween/move_tween.h"

#include <gtest/gtest.h>

#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace {

using engine::Vec3;

TEST(MoveTweenTest, StartsFromThePositionAtItsFirstUpdate) {
  engine::Player player;
  auto node = engine::SceneObject::Create("n")->GetNode();
  node->Position({3, 0, 0});
  auto tween = engine::tween::Move(node, {1, 2, 0}, 1);
  tween->Play();
  node->Position({0, 0, 0}); // moved after Play, before the first update
  EXPECT_FALSE(tween->StartValue().has_value());
  player.Step(0.5);
  // Half of the way from {0, 0, 0} to {1, 2, 0} is {0.5, 1, 0}. A start taken at Play, from x = 3,
  // would have given x = 2.
  EXPECT_EQ(tween->StartValue(), (Vec3{0, 0, 0}));
  EXPECT_EQ(node->Position(), (Vec3{0.5f, 1, 0}));
}

TEST(MoveTweenTest, MovesTheWorldPositionOfAChildNode) {
  engine::Player player;
  auto parent = engine::SceneObject::Create("parent")->GetNode();
  parent->Position({10, 0, 0});
  parent->LocalScale({2, 2, 2});
  auto child = engine::SceneObject::Create("child")->GetNode();
  child->SetParent(parent, false);
  auto tween = engine::tween::Move(child, {14, 0, 0}, 1);
  tween->Play();
  player.Step(0.5);
  // The child starts on its parent at x = 10. Halfway to 14 is 12, and under the parent's scale of
  // 2 that is local (12 - 10) / 2 = 1.
  EXPECT_NEAR(child->Position().x, 12, 1e-5);
  EXPECT_NEAR(child->LocalPosition().x, 1, 1e-5);
  player.Step(0.5);
  EXPECT_NEAR(child->Position().x, 14, 1e-5);
}

TEST(MoveTweenTest, ANodeWhoseObjectIsDestroyedIsLeftAlone) {
  engine::Player player;
  auto object = engine::SceneObject::Create("n");
  auto node = object->GetNode();
  int completions = 0;
  auto tween = engine::tween::Move(node, {1, 0, 0}, 1);
  tween->OnComplete([&] { ++completions; }).Play();
  player.Step(0.5);
  engine::Destroy(object);
  player.Step(0.25); // destroyed at the end of this frame
  const Vec3 at = node->Position();
  // This brings the tween to 1.25 s, past its 1 s length: it still completes and calls back, but
  // the node no longer moves.
  player.Step(0.5);
  EXPECT_EQ(node->Position(), at);
  EXPECT_EQ(completions, 1);
}

} // namespace
