/*
 * Checks routines, which are coroutines that a behaviour starts and the player resumes frame by
 * frame. Each sample coroutine yields what it wants to wait for and appends to its host's log when
 * it goes on. A test starts some of them, calls player.Step for each frame and compares the log,
 * so both the order and the frame of every entry count. Passing a frame length to Step makes time
 * exact. The fixture also collects logger messages, which is how exceptions and refusals become
 * visible.
 */
#include "engine/core/routine.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace {

using engine::Routine;
using engine::RoutineHandle;

struct Host : engine::Behaviour {
  std::vector<std::string> log;
};

// Records its own destruction, so tests can see a routine frame go.
struct Guard {
  // Points at a counter in the test, which can still be read after the frame holding the guard is
  // gone.
  int* count;
  ~Guard() { ++*count; }
};

// Lets a test choose the moment at which the operation completes.
struct ManualOperation : engine::AsyncOperation {
  void Finish() { Complete(); }
};

class RoutineTest : public ::testing::Test {
public:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    // The receiver captures this, so it must not be called once the fixture is gone; TearDown
    // resets the logger while the fixture still exists.
    receiver = engine::Logger::AddReceiver(
        [this](const std::string& condition, const std::string&, engine::LogType type) {
          logged.push_back({condition, type});
        });
    object = engine::SceneObject::Create("host");
    host = object->AddComponent<Host>();
  }
  void TearDown() override { engine::Logger::Reset(); }

  // Declared first, so it exists before SetUp creates the object and is destroyed after the
  // pointers below.
  engine::Player player;
  std::shared_ptr<engine::SceneObject> object;
  std::shared_ptr<Host> host;
  std::vector<std::pair<std::string, engine::LogType>> logged;
  int receiver = 0;
};

// Logs n steps with a yield after each, then "end" on the resume after the last yield. For n = 2,
// step0 runs at the start, step1 in frame 1 and end in frame 2; for n = 0 nothing is yielded. The
// frame keeps only a raw pointer, so the host must outlive it.
Routine Steps(Host* h, int n) {
  for (int i = 0; i < n; ++i) {
    h->log.push_back("step" + std::to_string(i));
    co_yield nullptr;
  }
  h->log.push_back("end");
}

TEST_F(RoutineTest, FirstStepRunsInsideStartThenOnePerFrame) {
  auto handle = host->StartRoutine(Steps(host.get(), 2));
  EXPECT_EQ(host->log, (std::vector<std::string>{"step0"}));
  EXPECT_TRUE(handle.IsRunning());
  player.Step();
  EXPECT_EQ(host->log.back(), "step1");
  player.Step();
  EXPECT_EQ(host->log.back(), "end");
  EXPECT_FALSE(handle.IsRunning());
  host->StopRoutine(handle); // an ended routine: nothing happens
}

// A valid handle that is not running means "already ended", which differs from the empty handle
// given when a start is refused.
TEST_F(RoutineTest, RoutineEndingInFirstStepStillGivesAHandle) {
  auto handle = host->StartRoutine(Steps(host.get(), 0));
  EXPECT_TRUE(static_cast<bool>(handle));
  EXPECT_FALSE(handle.IsRunning());
  EXPECT_EQ(host->log, (std::vector<std::string>{"end"}));
}

// The loop has no end, so the guard can go only when the engine destroys the suspended frame.
Routine Guarded(int* destroyed, int* steps) {
  Guard g{destroyed};
  for (;;) {
    ++*steps;
    co_yield nullptr;
  }
}

TEST_F(RoutineTest, StoppingEndsAtOnceAndReleasesLocals) {
  struct Case {
    const char* name;
    std::function<void(RoutineTest&, const RoutineHandle&)> stop;
    bool stopsAtOnce; // destruction and deactivation act now; a destroy mark at the frame's end
  };
  std::vector<Case> cases = {
      {"by handle", [](RoutineTest& t, const RoutineHandle& h) { t.host->StopRoutine(h); }, true},
      {"all of the behaviour",
       [](RoutineTest& t, const RoutineHandle&) { t.host->StopAllRoutines(); }, true},
      {"deactivation", [](RoutineTest& t, const RoutineHandle&) { t.object->SetActive(false); },
       true},
      {"destroy", [](RoutineTest& t, const RoutineHandle&) { engine::Destroy(t.object); }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh host, because the cases before it may have deactivated or destroyed
    // theirs.
    object = engine::SceneObject::Create("host");
    host = object->AddComponent<Host>();
    int destroyed = 0, steps = 0;
    auto handle = host->StartRoutine(Guarded(&destroyed, &steps));
    player.Step();
    // One step ran inside StartRoutine and one in the frame.
    EXPECT_EQ(steps, 2);
    c.stop(*this, handle);
    EXPECT_EQ(destroyed, c.stopsAtOnce ? 1 : 0);
    player.Step();
    player.Step();
    EXPECT_EQ(destroyed, 1);
    // A stop that acts at once leaves the count at 2. An object marked for destruction still lives
    // through the next frame, so its routine may take a third step.
    EXPECT_LE(steps, 3);
    EXPECT_FALSE(handle.IsRunning());
  }
}

Routine StopsItself(Host* h, RoutineHandle* self, int* destroyed) {
  Guard g{destroyed};
  co_yield nullptr;
  // Reads the handle only after the first yield: the first step runs inside StartRoutine, before
  // the caller has assigned the returned handle to *self.
  h->StopRoutine(*self);
  h->log.push_back("after stop"); // the current step finishes
  co_yield nullptr;
  h->log.push_back("never");
}

// A coroutine cannot be destroyed while it is executing, so the stop takes hold at its next yield.
// The second frame shows that it is not resumed again.
TEST_F(RoutineTest, StoppingItselfFinishesTheCurrentStepOnly) {
  int destroyed = 0;
  RoutineHandle self;
  self = host->StartRoutine(StopsItself(host.get(), &self, &destroyed));
  player.Step();
  player.Step();
  EXPECT_EQ(host->log, (std::vector<std::string>{"after stop"}));
  EXPECT_EQ(destroyed, 1);
}

Routine WaitSeconds(Host* h, float s) {
  co_yield engine::WaitForSeconds{s};
  // to_string prints six decimals, so a resume at one second is logged as "1.000000".
  h->log.push_back(std::to_string(engine::Time::GameTime()));
}

Routine WaitReal(Host* h, float s) {
  co_yield engine::WaitForSecondsRealtime{s};
  h->log.push_back("real " + std::to_string(engine::Time::RealTime()));
}

// After four frames real time is 4 x 0.25 = 1.0 but game time only 0.5, so just the real wait has
// ended. Four more frames bring game time to 1.0. These fractions are exact in binary, so no
// rounding shifts the frame.
TEST_F(RoutineTest, SecondsWaitsUseGameTimeAndRealTime) {
  host->StartRoutine(WaitSeconds(host.get(), 1.0f));
  host->StartRoutine(WaitReal(host.get(), 1.0f));
  engine::Time::TimeScale(0.5f);
  for (int i = 0; i < 4; ++i) {
    player.Step(0.25); // game time 0.125 per frame; real time 0.25
  }
  EXPECT_EQ(host->log, (std::vector<std::string>{"real 1.000000"}));
  for (int i = 0; i < 4; ++i) {
    player.Step(0.25);
  }
  EXPECT_EQ(host->log.back(), "1.000000");
}

TEST_F(RoutineTest, LongAndShortWaitsEndInTheFrameTheirTimeIsReached) {
  // Waits beyond a second are kept apart from the near ones; they must still end on time.
  for (float seconds : {0.25f, 1.0f, 1.25f, 3.0f, 7.5f}) {
    (void)host->StartRoutine(WaitSeconds(host.get(), seconds));
  }
  std::vector<std::string> expected;
  // 32 frames of 0.25 s reach 8 s, past the longest wait. Comparing the whole log in every frame
  // catches a wait that ends early as well as one that ends late. Multiples of 0.25 are exact,
  // which makes the == tests below sound.
  for (int frame = 1; frame <= 32; ++frame) {
    player.Step(0.25);
    double t = frame * 0.25;
    if (t == 0.25 || t == 1.0 || t == 1.25 || t == 3.0 || t == 7.5) {
      expected.push_back(std::to_string(t));
    }
    ASSERT_EQ(host->log, expected) << "at " << t;
  }
}

// The name is taken by value so that the coroutine frame owns it; a reference could dangle once
// the caller's temporary is gone.
Routine WaitThenLog(Host* h, bool realTime, float seconds, std::string name) {
  if (realTime) {
    co_yield engine::WaitForSecondsRealtime{seconds};
  } else {
    co_yield engine::WaitForSeconds{seconds};
  }
  h->log.push_back(std::move(name));
}

// NaN compares false with every number, so it can upset a queue ordered by end time. NaN and minus
// infinity must count as already over, while plus infinity must stay pending without holding back
// the 5 s wait.
TEST_F(RoutineTest, WaitsOfNoNumberOrNoEndHoldNoOtherWaitBack) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    bool realTime;
    float seconds;
    bool endsNextFrame; // else it never ends
  } cases[] = {
      {"game NaN", false, kNaN, true},   {"real NaN", true, kNaN, true},
      {"game -inf", false, -kInf, true}, {"game inf", false, kInf, false},
      {"real inf", true, kInf, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    object = engine::SceneObject::Create("host");
    host = object->AddComponent<Host>();
    // The odd wait begins first, so that it is on top of its timer queue before the 5 s wait.
    const auto odd = host->StartRoutine(WaitThenLog(host.get(), c.realTime, c.seconds, "odd"));
    (void)host->StartRoutine(WaitThenLog(host.get(), c.realTime, 5, "5 s"));
    std::vector<std::string> expected;
    // The 5 s wait ends in frame 20, as 20 x 0.25 = 5. The four frames after it would show a late
    // or repeated entry.
    for (int frame = 1; frame <= 24; ++frame) {
      player.Step(0.25);
      if (frame == 1 && c.endsNextFrame) {
        expected.push_back("odd");
      }
      if (frame == 20) {
        expected.push_back("5 s");
      }
      ASSERT_EQ(host->log, expected) << "after frame " << frame;
    }
    EXPECT_EQ(odd.IsRunning(), !c.endsNextFrame);
    // An infinite wait does not end by itself; it goes with its host at the end of the next frame.
    engine::Destroy(object);
  }
}

// Ten real seconds pass, but scaled by 0 they add nothing to game time, so the 0.5 s wait is not
// reached.
TEST_F(RoutineTest, ZeroTimeScaleStopsGameTimeWaits) {
  engine::Time::TimeScale(0);
  host->StartRoutine(WaitSeconds(host.get(), 0.5f));
  player.Step(10);
  EXPECT_TRUE(host->log.empty());
  EXPECT_EQ(engine::Time::GameTime(), 0.0);
}

Routine EndOfFrame(Host* h) {
  co_yield engine::WaitForEndOfFrame{};
  h->log.push_back("end of frame");
}

struct Updater : engine::Behaviour {
  // Must be set before the first frame, since Update uses it unchecked. Sharing the host's log
  // puts both entries in one order.
  std::vector<std::string>* log = nullptr;
  void Update() override { log->push_back("update"); }
};

TEST_F(RoutineTest, EndOfFrameWaitResumesAfterUpdatesOfThatFrame) {
  auto u = object->AddComponent<Updater>();
  u->log = &host->log;
  host->StartRoutine(EndOfFrame(host.get()));
  player.Step();
  EXPECT_EQ(host->log, (std::vector<std::string>{"update", "end of frame"}));
}

// Taking the pointer by value lets the suspended frame keep the operation alive.
Routine WaitOp(Host* h, std::shared_ptr<ManualOperation> op) {
  co_yield op;
  h->log.push_back("op done");
}

TEST_F(RoutineTest, OperationWaitResumesInTheFrameItCompletes) {
  auto op = std::make_shared<ManualOperation>();
  host->StartRoutine(WaitOp(host.get(), op));
  player.Step();
  player.Step();
  EXPECT_TRUE(host->log.empty());
  // The hook completes the operation in the middle of a frame. The routine must go on in that same
  // Step, not in the next one.
  int hook = player.AddFrameHook([&] { op->Finish(); });
  player.Step();
  player.RemoveFrameHook(hook);
  EXPECT_EQ(host->log, (std::vector<std::string>{"op done"}));
}

Routine Child(Host* h, int frames) {
  for (int i = 0; i < frames; ++i) {
    co_yield nullptr;
  }
  h->log.push_back("child done");
}

// Waits in two ways: by yielding a routine directly, and by yielding the handle of one already
// started.
Routine Parent(Host* h) {
  co_yield Child(h, 2);
  h->log.push_back("parent after nested");
  auto other = h->StartRoutine(Child(h, 1));
  co_yield other;
  h->log.push_back("parent after handle");
}

// The nested child yields twice, so it ends in frame 2 and its parent goes on in that same frame.
// The parent then starts a child with one yield, which ends in frame 3 and again releases the
// parent at once.
TEST_F(RoutineTest, WaitingForAnotherRoutine) {
  host->StartRoutine(Parent(host.get()));
  player.Step();
  EXPECT_TRUE(host->log.empty());
  player.Step();
  EXPECT_EQ(host->log, (std::vector<std::string>{"child done", "parent after nested"}));
  player.Step();
  EXPECT_EQ(host->log.back(), "parent after handle");
}

// Throws after a yield, so the exception arises inside Step and not inside StartRoutine.
Routine Throws(Host* h) {
  h->log.push_back("before");
  co_yield nullptr;
  throw engine::ArgumentError("boom");
}

TEST_F(RoutineTest, AThrowingStepEndsItsRoutineAndIsLogged) {
  auto handle = host->StartRoutine(Throws(host.get()));
  player.Step();
  EXPECT_FALSE(handle.IsRunning());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].second, engine::LogType::Exception);
  EXPECT_NE(logged[0].first.find("boom"), std::string::npos);
  player.Step(); // nothing further
  EXPECT_EQ(host->log.size(), 1u);
}

// The log stays empty, so calling the coroutine function runs none of its body; that waits for a
// start that is accepted. The refusal is reported by one logged message.
TEST_F(RoutineTest, StartingOnAnInactiveObjectGivesNoHandle) {
  object->SetActive(false);
  auto handle = host->StartRoutine(Steps(host.get(), 1));
  EXPECT_FALSE(static_cast<bool>(handle));
  EXPECT_TRUE(host->log.empty());
  EXPECT_EQ(logged.size(), 1u);
}

} // namespace
