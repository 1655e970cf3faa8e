/*
 * Checks the player's frame loop: the clock, frame hooks, services, and how Run ends. Step
 * advances one frame by a given time, while Run repeats frames in real time and returns 0 after a
 * quit request or 1 at its time limit. A destroyed player takes its services with it and is no
 * longer current.
 */
#include "engine/core/errors.h"
#include "engine/core/player.h"

#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/behaviour.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace {

struct Quitter : engine::Behaviour {
  int frames = 0;
  void Update() override {
    if (++frames == 3) {
      engine::Application::Quit();
    }
  }
};

TEST(PlayerTest, ClockAdvancesPerStep) {
  engine::Player player;
  player.Step(0.5);
  engine::Time::TimeScale(2);
  player.Step(0.25);
  EXPECT_EQ(engine::Time::FrameCount(), 2);
  // The scale applies only to later steps: 0.5 at scale 1 plus 0.25 at scale 2 makes 1.0, while
  // real time adds up to 0.75.
  EXPECT_DOUBLE_EQ(engine::Time::GameTime(), 1.0);
  EXPECT_DOUBLE_EQ(engine::Time::RealTime(), 0.75);
  EXPECT_DOUBLE_EQ(engine::Time::DeltaTime(), 0.5);
  EXPECT_DOUBLE_EQ(engine::Time::UnscaledDeltaTime(), 0.25);
  EXPECT_THROW(engine::Time::TimeScale(-1), engine::ArgumentError);
}

TEST(PlayerTest, FrameHooksRunFirstAndServicesLiveWithThePlayer) {
  struct Service {
    explicit Service(engine::Player&) {}
    ~Service() { ++*gone; }
    int* gone = nullptr;
  };
  int gone = 0;
  {
    engine::Player player;
    EXPECT_EQ(player.FindService<Service>(), nullptr);
    player.Service<Service>().gone = &gone;
    EXPECT_EQ(&player.Service<Service>(), player.FindService<Service>());
    int calls = 0;
    int id = player.AddFrameHook([&] { ++calls; });
    player.Step();
    player.RemoveFrameHook(id);
    player.Step();
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(engine::Player::TryCurrent(), nullptr);
}

TEST(PlayerTest, RealTimeLoopEndsAfterTheFrameThatQuits) {
  engine::Player player;
  auto q = engine::SceneObject::Create("q")->AddComponent<Quitter>();
  int waits = 0;
  player.SetIdleWaiter([&](double left) {
    ++waits;
    EXPECT_GT(left, 0);
    // At 200 frames per second a frame lasts 5 ms; one more millisecond is allowed as slack.
    EXPECT_LE(left, 1.0 / 200 + 1e-3);
  });
  EXPECT_EQ(player.Run(200), 0);
  EXPECT_EQ(q->frames, 3);
  EXPECT_GE(waits, 2);
  EXPECT_TRUE(engine::Application::IsPlaying());
}

TEST(PlayerTest, RealTimeLoopStopsAtItsTimeLimit) {
  engine::Player player;
  EXPECT_EQ(player.Run(100, 0.05), 1);
  // About five frames fit into 0.05 seconds, but only two are required, so a slow machine still
  // passes.
  EXPECT_GE(engine::Time::FrameCount(), 2);
}

} // namespace
