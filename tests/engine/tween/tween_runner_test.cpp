/*
 * Checks how the tween runner handles several tweens at once: counting and killing them by target,
 * starting one that a callback plays, and carrying on after a callback throws. Each test creates a
 * player, plays its tweens and steps frames by hand. The last test also changes shared logger
 * state and resets it when done.
 */
#include "engine/tween/tween_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/tween/move_tween.h"
#include "engine/tween/sequence.h"

namespace {

using engine::Vec3;
using engine::tween::Move;
using engine::tween::Sequence;

TEST(TweenRunnerTest, KillEndsTheTweensOfOneTargetOnly) {
  engine::Player player;
  auto a = engine::SceneObject::Create("a")->GetNode();
  auto b = engine::SceneObject::Create("b")->GetNode();
  int completions = 0;
  auto seq = Sequence::Create();
  seq->SetTarget(a);
  seq->Append(Move(a, {1, 0, 0}, 1)).Append(Move(a, {2, 0, 0}, 1));
  seq->OnComplete([&] { ++completions; }).Play();
  auto moveB = Move(b, {1, 0, 0}, 1); // a move's target is its node
  moveB->OnComplete([&] { ++completions; }).Play();
  auto& runner = engine::tween::TweenRunner::Current();
  // The sequence counts as one tween and its two appended moves are not counted, so there are two
  // in all and one for `a`.
  EXPECT_EQ(runner.PlayingCount(), 2);
  EXPECT_EQ(runner.PlayingCount(engine::tween::TargetId(a)), 1);

  player.Step(0.5);
  // The same node seen as a component gives the same id.
  std::shared_ptr<engine::Component> aAsComponent = a;
  // Kill returns how many tweens it ended: the sequence here, and nothing on the second call.
  EXPECT_EQ(engine::tween::Kill(aAsComponent), 1);
  EXPECT_EQ(engine::tween::Kill(a), 0);
  player.Step(0.5);
  player.Step(2);
  // `a` stays where the one frame before the kill left it; the 2.5 s stepped afterwards move just
  // `b`.
  EXPECT_EQ(a->Position().x, 0.5f);
  EXPECT_TRUE(seq->IsKilled());
  EXPECT_EQ(b->Position().x, 1);
  EXPECT_TRUE(moveB->IsComplete());
  EXPECT_EQ(completions, 1) << "only b's move completes";
  EXPECT_EQ(runner.PlayingCount(), 0);
}

TEST(TweenRunnerTest, TweensPlayedByCallbacksStartInTheNextFrame) {
  engine::Player player;
  auto node = engine::SceneObject::Create("n")->GetNode();
  auto second = Move(node, {3, 0, 0}, 1);
  auto first = Move(node, {1, 0, 0}, 1);
  first->OnComplete([&] { second->Play(); }).Play();
  // `first` ends after 1 s, and the 0.5 s left over is not passed to `second`; otherwise x would
  // already be 1 + 2 * 0.5 = 2 here.
  player.Step(1.5);
  EXPECT_EQ(node->Position().x, 1);
  EXPECT_TRUE(second->IsPlaying());
  player.Step(0.5);
  EXPECT_EQ(node->Position().x, 2);
}

TEST(TweenRunnerTest, AFailingCallbackEndsItsTweenAndIsLogged) {
  engine::Logger::Reset();
  // Keeps the expected error out of the test output; the receiver below collects it instead.
  engine::Logger::EchoToStandardError(false);
  std::vector<std::string> logged;
  int id = engine::Logger::AddReceiver([&](const std::string& text, const std::string&,
                                           engine::LogType) { logged.push_back(text); });
  engine::Player player;
  auto a = engine::SceneObject::Create("a")->GetNode();
  auto b = engine::SceneObject::Create("b")->GetNode();
  auto failing = Move(a, {1, 0, 0}, 1);
  failing->OnUpdate([] { throw engine::InvalidOperationError("boom"); }).Play();
  Move(b, {1, 0, 0}, 1)->Play();
  player.Step(0.5);
  // The first frame moved `a` to 0.5 before its callback threw. This one shows that the failed
  // tween no longer runs or logs, while the tween on `b` reaches its end.
  player.Step(0.5);
  EXPECT_TRUE(failing->IsKilled());
  EXPECT_EQ(a->Position().x, 0.5f);
  EXPECT_EQ(b->Position().x, 1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("boom"), std::string::npos) << logged[0];
  // The receiver refers to the local `logged`, so it has to go before the test returns.
  engine::Logger::RemoveReceiver(id);
  engine::Logger::Reset();
}

} // namespace
