/*
 * Checks a single tween through its life: starting, looping, following scaled game time, calling
 * back, being killed and refusing bad settings. A move along x from 0 to 1 serves as the probe, so
 * that x reads as the fraction of the pass done. Tests play the tween, step a player by chosen
 * times and compare x, mostly exactly, which works because the steps are binary fractions such as
 * 0.25 and 1.25.
 */
#include "engine/tween/tween.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/tween/move_tween.h"

namespace {

using engine::Vec3;
using engine::tween::LoopType;
using engine::tween::Move;

// A loop setting and the x it gives frame by frame. -1 loops means endless, so such a case must
// still be playing after its last frame.
struct LoopCase {
  const char* name;
  int loops;
  LoopType type;
  double step;
  std::vector<float> xs; // x after each frame
  bool completes;        // on the last frame of `xs`
};

TEST(TweenTest, LoopsRestartOrYoyoWithoutLosingTime) {
  // A frame that ends exactly on a pass border shows the end of that pass, 1, and not the start of
  // the next. With 1.25 s frames, frame 1 is 0.25 s into the way back, at 0.75; frame 2, at 2.5 s,
  // is halfway through the third pass, at 0.5; frame 3 passes the 3 s end and stops at 1. A 10.25
  // s frame runs ten passes and leaves 0.25.
  const LoopCase cases[] = {
      {"restart", 3, LoopType::Restart, 0.5, {0.5f, 1, 0.5f, 1, 0.5f, 1}, true},
      {"yoyo", 3, LoopType::Yoyo, 0.5, {0.5f, 1, 0.5f, 0, 0.5f, 1}, true},
      {"endless yoyo", -1, LoopType::Yoyo, 0.5, {0.5f, 1, 0.5f, 0, 0.5f, 1, 0.5f, 0}, false},
      {"frames longer than a pass", 3, LoopType::Yoyo, 1.25, {0.75f, 0.5f, 1}, true},
      {"a frame over many passes", -1, LoopType::Restart, 10.25, {0.25f, 0.5f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Player player;
    auto node = engine::SceneObject::Create("n")->GetNode();
    auto tween = Move(node, {1, 0, 0}, 1.0);
    tween->SetLoops(c.loops, c.type).Play();
    for (std::size_t i = 0; i < c.xs.size(); ++i) {
      player.Step(c.step);
      EXPECT_EQ(node->Position().x, c.xs[i]) << "frame " << i + 1;
    }
    EXPECT_EQ(tween->IsComplete(), c.completes);
    EXPECT_EQ(tween->IsPlaying(), !c.completes);
  }
}

// Plays its tween from inside a frame, which the test body cannot do itself. The checks keep later
// updates from calling Play again on a tween that is running or complete, and an unset tween is
// skipped.
struct PlaysOnUpdate : engine::Behaviour {
  std::shared_ptr<engine::tween::Tween> tween;
  void Update() override {
    if (tween && !tween->IsPlaying() && !tween->IsComplete()) {
      tween->Play();
    }
  }
};

TEST(TweenTest, FirstUpdateComesInTheFrameAfterPlay) {
  engine::Player player;
  auto node = engine::SceneObject::Create("n")->GetNode();
  auto tween = Move(node, {1, 0, 0}, 1.0);
  // Play itself moves nothing. As it is called between frames, the whole of the next step counts.
  tween->Play();
  EXPECT_EQ(node->Position().x, 0);
  player.Step(0.25);
  EXPECT_EQ(node->Position().x, 0.25f);

  // Played from a behaviour's update: that frame's time does not count.
  auto other = engine::SceneObject::Create("o")->GetNode();
  auto host = engine::SceneObject::Create("host")->AddComponent<PlaysOnUpdate>();
  host->tween = Move(other, {1, 0, 0}, 1.0);
  player.Step(0.25);
  EXPECT_TRUE(host->tween->IsPlaying());
  EXPECT_EQ(other->Position().x, 0);
  // This is the first frame to count for the tween, so a quarter of its 1 s is done.
  player.Step(0.25);
  EXPECT_EQ(other->Position().x, 0.25f);
}

TEST(TweenTest, RunsOnScaledGameTime) {
  engine::Player player;
  auto node = engine::SceneObject::Create("n")->GetNode();
  int updates = 0;
  auto tween = Move(node, {1, 0, 0}, 1.0);
  tween->OnUpdate([&] { ++updates; }).Play();
  // At half speed the 0.5 s step is 0.25 s of game time.
  engine::Time::TimeScale(0.5f);
  player.Step(0.5);
  EXPECT_EQ(node->Position().x, 0.25f);
  // A frame without game time is skipped altogether: x stays and OnUpdate is not called.
  engine::Time::TimeScale(0);
  player.Step(0.5);
  EXPECT_EQ(node->Position().x, 0.25f);
  EXPECT_EQ(updates, 1) << "no update while game time stands still";
  engine::Time::TimeScale(1);
  // 0.25 s and 0.75 s make up exactly the 1 s the tween needs to complete.
  player.Step(0.75);
  EXPECT_EQ(node->Position().x, 1);
  EXPECT_TRUE(tween->IsComplete());
}

TEST(TweenTest, CallbacksSeeEachUpdateThenTheCompletion) {
  engine::Player player;
  auto node = engine::SceneObject::Create("n")->GetNode();
  std::vector<std::string> events;
  auto tween = Move(node, {1, 0, 0}, 0.5);
  tween->SetLoops(2, LoopType::Yoyo)
      .OnUpdate([&] { events.push_back("update " + std::to_string(node->Position().x)); })
      .OnComplete([&] { events.push_back("complete " + std::to_string(tween->CompletedLoops())); })
      .Play();
  // Two passes of 0.5 s take four frames; the fifth shows that nothing is reported after the
  // completion. In the fourth frame the update comes first, and the loop count has already reached
  // 2 when OnComplete runs.
  for (int i = 0; i < 5; ++i) {
    player.Step(0.25);
  }
  // std::to_string prints a float with six decimals.
  const std::vector<std::string> expected = {"update 0.500000", "update 1.000000",
                                             "update 0.500000", "update 0.000000", "complete 2"};
  EXPECT_EQ(events, expected);
}

TEST(TweenTest, KillStopsWithoutCompleting) {
  engine::Player player;
  auto node = engine::SceneObject::Create("n")->GetNode();
  int completions = 0;
  int updates = 0;
  auto tween = Move(node, {1, 0, 0}, 1.0);
  tween
      ->OnUpdate([&] {
        // The second update has already moved the node to 0.5 when this runs, so that position
        // stays. The third frame then brings neither an update nor a completion.
        if (++updates == 2) {
          tween->Kill(); // from its own callback
        }
      })
      .OnComplete([&] { ++completions; })
      .Play();
  player.Step(0.25);
  player.Step(0.25);
  player.Step(0.25);
  EXPECT_TRUE(tween->IsKilled());
  EXPECT_EQ(node->Position().x, 0.5f);
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(completions, 0);
  tween->Play(); // a killed tween stays killed
  player.Step(1);
  EXPECT_EQ(node->Position().x, 0.5f);
}

TEST(TweenTest, SettingsAreChecked) {
  engine::Player player;
  auto node = engine::SceneObject::Create("n")->GetNode();
  auto tween = Move(node, {1, 0, 0}, 1.0);
  // 0 and -2 are refused, whereas -1 is the value for endless loops.
  EXPECT_THROW(tween->SetLoops(0), engine::ArgumentError);
  EXPECT_THROW(tween->SetLoops(-2), engine::ArgumentError);
  EXPECT_THROW((void)Move(nullptr, {}, 1), engine::NullReferenceError);
  EXPECT_THROW((void)Move(node, {}, -1), engine::ArgumentError);
  tween->Play();
  // 2 is a valid count, but the loops can no longer be changed once the tween has been played.
  EXPECT_THROW(tween->SetLoops(2), engine::InvalidOperationError);
}

TEST(TweenTest, PlayNeedsAPlayer) {
  // Nodes need a player, so this tween's node comes from one that is gone by the time of Play.
  std::shared_ptr<engine::tween::Tween> tween;
  {
    engine::Player player;
    tween = Move(engine::SceneObject::Create("n")->GetNode(), {1, 0, 0}, 1.0);
  }
  // The tween and its node outlive the player. Making the tween worked while the player existed;
  // it is Play that fails.
  EXPECT_THROW(tween->Play(), engine::InvalidOperationError);
}

} // namespace
