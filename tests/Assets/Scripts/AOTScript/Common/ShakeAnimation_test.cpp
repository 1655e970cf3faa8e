/*
 * Steps a node's shake through chosen frame times and compares the node's position with the
 * expected path. The fixture's player advances time, Start puts a tween on the fixture's node, and
 * Playing counts the tweens filed under that node, which is how the tests tell a running shake
 * from one that has finished or been stopped.
 */
#include "Assets/Scripts/AOTScript/Common/ShakeAnimation.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/tween/tween_runner.h"

namespace {

using engine::Vec3;

class ShakeAnimationTest : public ::testing::Test {
protected:
  // Shaking tweens filed under the node.
  [[nodiscard]] int Playing() const {
    return engine::tween::TweenRunner::Current().PlayingCount(engine::tween::TargetId(node));
  }

  engine::Player player;
  std::shared_ptr<engine::Node> node = engine::SceneObject::Create("shaken")->GetNode();
};

TEST_F(ShakeAnimationTest, PositionsAtEachStepOfTheShake) {
  const struct {
    Vec3 start;
    Vec3 dir;
    float dis;
    std::vector<Vec3> path; // after each 0.05 s step
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, 0.2f, {{0.2f, 0, 0}, {-0.2f, 0, 0}, {0.2f, 0, 0}, {0, 0, 0}}},
      // The direction is not normalised: its length scales the offset.
      {{1, 2, 3}, {0, 2, 0}, 0.5f, {{1, 3, 3}, {1, 1, 3}, {1, 3, 3}, {1, 2, 3}}},
  };
  // Each path is start + dir * dis, start - dir * dis, start + dir * dis, then start again. In the
  // second case the y offset is 2 * 0.5 = 1, so y goes 3, 1, 3 and back to 2.
  for (const auto& c : cases) {
    node->Position(c.start);
    int updates = 0;
    auto shake = ShakeAnimation::Start(node, c.dir, c.dis, 0.05f, [&updates] { ++updates; });
    for (std::size_t i = 0; i < c.path.size(); ++i) {
      player.Step(0.05);
      EXPECT_EQ(node->Position(), c.path[i]) << "after step " << i + 1;
    }
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(Playing(), 0);
    shake->StartShake();
    EXPECT_EQ(Playing(), 1) << "a finished shake can start again";
    // The node is shared by both cases, so the restarted shake has to be gone before the next one
    // begins.
    ShakeAnimation::Stop(shake);
  }
}

TEST_F(ShakeAnimationTest, TheSecondPassRunsBackwards) {
  // At half steps a backward pass differs from a restarted one (0.125 s: 0 against 0.1).
  std::vector<float> seen;
  auto shake = ShakeAnimation::Start(node, {1, 0, 0}, 0.2f, 0.05f,
                                     [this, &seen] { seen.push_back(node->Position().x); });
  for (int i = 0; i < 8; ++i) {
    player.Step(0.025);
  }
  // Forward, the pass goes 0.1, 0.2, 0, -0.2 in its four half steps; the second retraces that as
  // 0, 0.2, 0.1, 0.
  EXPECT_EQ(seen, (std::vector<float>{0.1f, 0.2f, 0, -0.2f, 0, 0.2f, 0.1f, 0}));
}

TEST_F(ShakeAnimationTest, StartingAPlayingShakeChangesNothing) {
  auto shake = ShakeAnimation::Start(node, {1, 0, 0}, 0.2f, 0.05f, nullptr);
  player.Step(0.05);
  shake->StartShake(); // would note (0.2, 0, 0) as its rest position
  EXPECT_EQ(Playing(), 1);
  for (int i = 0; i < 3; ++i) {
    player.Step(0.05);
  }
  EXPECT_EQ(node->Position(), (Vec3{0, 0, 0}));
  EXPECT_EQ(Playing(), 0);
}

TEST_F(ShakeAnimationTest, StoppingTheShakePutsTheNodeBack) {
  auto shake = ShakeAnimation::Start(node, {1, 0, 0}, 0.2f, 0.05f, nullptr);
  player.Step(0.05);
  ShakeAnimation::Stop(shake);
  // The node is back as soon as Stop returns, without a step; the step after it shows that no
  // tween moves the node any more.
  EXPECT_EQ(node->Position(), (Vec3{0, 0, 0}));
  player.Step(0.05);
  EXPECT_EQ(node->Position(), (Vec3{0, 0, 0}));
  EXPECT_EQ(Playing(), 0);

  shake->StartShake();
  player.Step(0.05);
  EXPECT_EQ(node->Position(), (Vec3{0.2f, 0, 0}));
}

TEST_F(ShakeAnimationTest, StoppingTheNodeLeavesItAndTheShakeAsTheyAre) {
  auto shake = ShakeAnimation::Start(node, {1, 0, 0}, 0.2f, 0.05f, nullptr);
  player.Step(0.05);
  // Given the node instead of the shake, Stop ends the tween but neither restores the position nor
  // clears the shake's own playing mark, so the later StartShake is ignored.
  ShakeAnimation::Stop(node);
  player.Step(0.05);
  EXPECT_EQ(node->Position(), (Vec3{0.2f, 0, 0}));
  shake->StartShake();
  EXPECT_EQ(Playing(), 0) << "still marked as playing";
}

TEST_F(ShakeAnimationTest, AShakeThatNobodyHoldsStillFinishes) {
  node->Position({5, 0, 0});
  // The returned pointer is dropped at once, so the running shake must be kept alive by something
  // other than the caller until its last step.
  static_cast<void>(ShakeAnimation::Start(node, {0, 0, 1}, 1, 0.05f, nullptr));
  player.Step(0.1);
  EXPECT_EQ(node->Position(), (Vec3{5, 0, -1}));
  player.Step(0.1);
  EXPECT_EQ(node->Position(), (Vec3{5, 0, 0}));
}

TEST_F(ShakeAnimationTest, AShakeCannotBeCopiedOrMoved) {
  // A copy started on the stack would leave its sequence calling back into a dead object.
  EXPECT_FALSE(std::is_copy_constructible_v<ShakeAnimation>);
  EXPECT_FALSE(std::is_copy_assignable_v<ShakeAnimation>);
  EXPECT_FALSE(std::is_move_constructible_v<ShakeAnimation>);
  EXPECT_FALSE(std::is_move_assignable_v<ShakeAnimation>);
}

TEST_F(ShakeAnimationTest, AShakeNeedsANode) {
  EXPECT_THROW(ShakeAnimation::Start(nullptr, {1, 0, 0}, 1, 1, nullptr),
               engine::NullReferenceError);
  ShakeAnimation blank;
  EXPECT_THROW(blank.StartShake(), engine::NullReferenceError);
  EXPECT_THROW(ShakeAnimation::Stop(std::shared_ptr<ShakeAnimation>()), engine::NullReferenceError);
}

} // namespace
