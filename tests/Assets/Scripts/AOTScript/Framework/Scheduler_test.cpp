/*
 * Runs schedulers under a player stepped with chosen frame times and compares the game times at
 * which their tick and completion callbacks fire. Get puts a scheduler in a static pool;
 * completing, or StopAllCoroutine, takes it out, and a run started after that is beyond
 * StopAllCoroutine's reach. Tests that start such a run therefore stop it themselves, while
 * TearDown stops what is still pooled and destroys the CoroutineMgr instance.
 */
#include "Assets/Scripts/AOTScript/Framework/Scheduler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/AOTScript/Framework/CoroutineMgr.h"
#include "engine/core/behaviour.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace {

struct Host : engine::Behaviour {};

class SchedulerTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    engine::Logger::AddReceiver(
        [this](const std::string& condition, const std::string&, engine::LogType type) {
          // A start that is refused does not throw, so this list is how the tests see it.
          if (type == engine::LogType::Warning) {
            warnings.push_back(condition);
          }
        });
    object = engine::SceneObject::Create("host");
    host = object->AddComponent<Host>();
  }
  void TearDown() override {
    Scheduler::StopAllCoroutine();
    CoroutineMgr::DestroyInstance();
    engine::Logger::Reset();
  }

  // The callback captures the fixture, so no scheduler may tick once the test is over.
  Scheduler::Callback Tick() {
    return [this] { ticks.push_back(engine::Time::GameTime()); };
  }
  Scheduler::Callback Done() {
    return [this] { completions.push_back(engine::Time::GameTime()); };
  }
  void Run(double seconds, double dt) {
    // Adding 0.5 rounds to the nearest frame: 0.7 / 0.1 comes out just under 7 in floating point,
    // and plain truncation would lose a frame.
    const auto frames = static_cast<int>(seconds / dt + 0.5);
    for (int i = 0; i < frames; ++i) {
      player.Step(dt);
    }
  }

  engine::Player player;
  std::shared_ptr<engine::SceneObject> object;
  std::shared_ptr<Host> host;
  std::vector<double> ticks;
  std::vector<double> completions;
  std::vector<std::string> warnings;
};

TEST_F(SchedulerTest, TicksAtExactTimesThenCompletesAndLeavesThePool) {
  auto s = Scheduler::Get(host, 3, 1, Tick())->SetDaley(0.5f)->SetComplate(Done());
  s->StartScheduler();
  EXPECT_TRUE(ticks.empty()) << "the first step only begins the delay";
  // After the 0.5 s delay the ticks are 1 s apart, at 0.5, 1.5 and 2.5. Completion waits one more
  // interval after the last tick, so it comes at 3.5.
  Run(4.0, 0.1);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_NEAR(ticks[0], 0.5, 1e-9);
  EXPECT_NEAR(ticks[1], 1.5, 1e-9);
  EXPECT_NEAR(ticks[2], 2.5, 1e-9);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_NEAR(completions[0], 3.5, 1e-9);

  // Completed: a start does nothing until a stop clears the flag.
  s->StartScheduler();
  Run(1.0, 0.1);
  EXPECT_EQ(ticks.size(), 3u);

  // The new run is outside the pool, so StopAllCoroutine no longer reaches it.
  s->StopScheduler()->StartScheduler();
  Scheduler::StopAllCoroutine();
  // 0.6 s covers the 0.5 s delay of the new run but not its second tick at 1.5 s, so one tick is
  // added.
  Run(0.6, 0.1);
  EXPECT_EQ(ticks.size(), 4u);
  s->StopScheduler();
}

TEST_F(SchedulerTest, CountsWithoutTicksCompleteAfterTheDelay) {
  // -5 is treated like 0 and not as endless, as -1 is. The interval of 1 s is not waited for
  // either: completion comes on the first step.
  for (const std::int32_t time : {0, -5}) {
    ticks.clear();
    completions.clear();
    Scheduler::Get(host, time, 1, Tick())->SetComplate(Done())->StartScheduler();
    player.Step();
    EXPECT_TRUE(ticks.empty()) << "time " << time;
    EXPECT_EQ(completions.size(), 1u) << "time " << time;
  }
}

TEST_F(SchedulerTest, MinusOneTicksUntilStopped) {
  Scheduler::Get(host, -1, 0, Tick())->SetComplate(Done())->StartScheduler();
  Run(1.0, 0.1);
  // With an interval of 0 there is one tick per frame, so ten frames give ten ticks.
  EXPECT_EQ(ticks.size(), 10u);
  Scheduler::StopAllCoroutine(); // still pooled: it never completed
  Run(1.0, 0.1);
  EXPECT_EQ(ticks.size(), 10u);
  EXPECT_TRUE(completions.empty());
}

TEST_F(SchedulerTest, IntervalIsScaledByTheTimeScaleOfGet) {
  struct Case {
    float duration;
    float timeScale;
    std::vector<double> expected;
  };
  // The interval is the duration times the time scale read in Get, for example 1 * 2 = 2 s. In
  // each case the first tick comes one frame after the start, at 0.25, because no delay is set.
  const Case cases[] = {
      {0, 1, {0.25, 0.5, 0.75}},     // one tick per frame
      {1, 0, {0.25, 0.5, 0.75}},     // a zero scale makes the interval 0 as well
      {1, 2, {0.25, 2.25}},          // two seconds of game time between ticks
      {0.5f, 1, {0.25, 0.75, 1.25}}, // plain interval
  };
  for (const Case& c : cases) {
    ticks.clear();
    engine::Time::TimeScale(c.timeScale);
    auto s = Scheduler::Get(host, -1, c.duration, Tick());
    engine::Time::TimeScale(1); // later changes do not affect the scheduler
    s->StartScheduler();
    const double start = engine::Time::GameTime();
    // For the last tick at 0.75 this gives 0.85 / 0.25 + 0.5 = 3.9, cut to 3 frames, so the added
    // 0.1 brings no extra frame.
    Run(c.expected.back() + 0.1, 0.25); // stops on the frame of the last expected tick
    s->StopScheduler();
    ASSERT_EQ(ticks.size(), c.expected.size())
        << "duration " << c.duration << " scale " << c.timeScale;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_NEAR(ticks[i] - start, c.expected[i], 1e-9);
    }
  }
}

TEST_F(SchedulerTest, DaleySchedulerCallsOnceOnTheTaskRunner) {
  int calls = 0;
  auto s = Scheduler::DaleyScheduler(2, [&] { ++calls; });
  player.Step(1.0);
  // Only one of the two seconds has passed, so a completion callback can still be set while the
  // run is under way.
  s->SetComplate(Done());
  player.Step(1.0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(completions.empty());
  player.Step(0.1);
  EXPECT_EQ(completions.size(), 1u) << "completion comes one frame after the tick";
  Run(3.0, 1.0);
  EXPECT_EQ(calls, 1);
}

TEST_F(SchedulerTest, StartTwiceMakesOneRun) {
  auto s = Scheduler::Get(host, 2, 0, Tick());
  s->StartScheduler()->StartScheduler();
  Run(1.0, 0.1);
  // Two runs side by side would have ticked four times.
  EXPECT_EQ(ticks.size(), 2u);
}

TEST_F(SchedulerTest, InactiveHostWarnsAndStartsOnceActive) {
  object->SetActive(false);
  auto s = Scheduler::Get(host, 1, 0, Tick());
  s->StartScheduler();
  EXPECT_EQ(warnings, std::vector<std::string>{"Scheduler go is not active"});
  player.Step();
  EXPECT_TRUE(ticks.empty());

  object->SetActive(true);
  // The refused start left no playing mark behind, so the same scheduler can simply be started
  // again.
  s->StartScheduler();
  player.Step();
  EXPECT_EQ(ticks.size(), 1u);

  Scheduler made; // no host, outside the pool
  // A missing host is reported with a warning, just as an inactive one is, and does not throw.
  made.StartScheduler();
  EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(SchedulerTest, SettersChainOnAConstructedScheduler) {
  Scheduler made; // no host, outside the pool
  const auto delayed = made.SetDaley(1);
  // made is a local that no shared pointer owns, yet the setters return pointers to it; these must
  // not delete it or be used after it is gone.
  ASSERT_EQ(delayed.get(), &made);
  const auto completing = delayed->SetComplate(Done());
  ASSERT_EQ(completing.get(), &made);
  EXPECT_EQ(completing->StartScheduler()->StopScheduler().get(), &made);
  EXPECT_EQ(warnings, std::vector<std::string>{"Scheduler go is not active"});

  const auto shared = std::make_shared<Scheduler>();
  EXPECT_EQ(shared->SetDaley(1)->SetComplate(Done()), shared);
}

TEST_F(SchedulerTest, StopThenStartRunsAgainFromTheDelayWithTheFullCount) {
  auto s = Scheduler::Get(host, 2, 1, Tick())->SetDaley(0.5f)->SetComplate(Done());
  s->StartScheduler();
  Run(0.7, 0.1);
  ASSERT_EQ(ticks.size(), 1u);
  // The stop at 0.7 drops the rest of the first run, which ticked once at 0.5. The new run waits
  // the delay again and ticks at 0.7 + 0.5 = 1.2 and at 2.2, then completes at 3.2.
  s->StopScheduler()->StartScheduler();
  Run(3.0, 0.1);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_NEAR(ticks[1], 1.2, 1e-9);
  EXPECT_NEAR(ticks[2], 2.2, 1e-9);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_NEAR(completions[0], 3.2, 1e-9);
}

TEST_F(SchedulerTest, StopAllStopsAndEmptiesThePool) {
  Scheduler::StopAllCoroutine(); // an empty pool: nothing happens
  std::vector<std::shared_ptr<Scheduler>> pooled;
  for (int i = 0; i < 5; ++i) {
    pooled.push_back(Scheduler::Get(host, -1, 0, Tick()));
  }
  // Two of the five are never started, so StopAllCoroutine also has to cope with pooled schedulers
  // that have no run.
  for (int i = 0; i < 3; ++i) {
    pooled[i]->StartScheduler();
  }
  player.Step();
  EXPECT_EQ(ticks.size(), 3u);
  Scheduler::StopAllCoroutine();
  player.Step();
  EXPECT_EQ(ticks.size(), 3u);

  // Taken out of the pool: a later StopAllCoroutine does not reach a run started now.
  pooled[4]->StartScheduler();
  Scheduler::StopAllCoroutine();
  player.Step();
  EXPECT_EQ(ticks.size(), 4u);
  pooled[4]->StopScheduler();
}

TEST_F(SchedulerTest, ActionNowCallsTheTickWithoutTouchingTheRun) {
  Scheduler::Get(host, 1, 0, nullptr)->ActionNow(); // no callback: nothing
  auto s = Scheduler::Get(host, 2, 0, Tick());
  s->StartScheduler();
  // This tick is made at once and is not taken from the count of 2, so the total becomes 1 + 2 =
  // 3.
  s->ActionNow();
  EXPECT_EQ(ticks.size(), 1u);
  Run(1.0, 0.1);
  EXPECT_EQ(ticks.size(), 3u) << "the run still makes its two ticks";
}

} // namespace
