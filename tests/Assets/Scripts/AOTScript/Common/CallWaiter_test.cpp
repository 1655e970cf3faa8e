/*
 * Runs CallWaiter one frame at a time through a Player and counts polls, handler calls and logged
 * exceptions. A wait is a polling routine whose handle CoroutineMgr keeps under EWorkType::Waiter.
 * The first poll happens inside the call that starts the wait, later ones in player.Step(). The
 * manager is shared by the whole process, so TearDown destroys it to keep one test's entries out
 * of the next one's counts.
 */
#include "Assets/Scripts/AOTScript/Common/CallWaiter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Assets/Scripts/AOTScript/Framework/CoroutineMgr.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"

namespace {

class CallWaiterTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    // An exception thrown by a condition or handler does not reach the test; it shows as a log
    // entry of type Exception, which this receiver counts.
    engine::Logger::AddReceiver(
        [this](const std::string&, const std::string&, engine::LogType type) {
          if (type == engine::LogType::Exception) {
            ++exceptions;
          }
        });
  }
  void TearDown() override {
    CoroutineMgr::DestroyInstance();
    engine::Logger::Reset();
  }

  // A missing Waiter list and an empty one both count as 0, so the tests do not depend on whether
  // the key is erased.
  static std::size_t WaiterEntries() {
    const auto& dic = CoroutineMgr::Instance()->dic;
    auto it = dic.find(static_cast<std::uint32_t>(EWorkType::Waiter));
    return it == dic.end() ? 0 : it->second.size();
  }

  engine::Player player;
  int calls = 0;
  int exceptions = 0;
};

TEST_F(CallWaiterTest, ConditionThatHoldsRunsTheHandlerBeforeReturning) {
  auto waiter = CallWaiter::CallBackByConditios([] { return true; }, [this] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(WaiterEntries(), 1u) << "the handle stays listed until Stop or clearing";
  player.Step();
  EXPECT_EQ(calls, 1);

  waiter->Stop();
  EXPECT_EQ(WaiterEntries(), 0u);
}

TEST_F(CallWaiterTest, HandlerRunsOnceOnTheFrameTheConditionFirstHolds) {
  int polls = 0;
  // The waiter itself is dropped at once; its polling routine goes on.
  CallWaiter::CallBackByConditios([&] { return ++polls >= 10; },
                                  [&] {
                                    ++calls;
                                    EXPECT_EQ(polls, 10);
                                  });
  // The starting call made poll 1, so these eight steps bring polls to 9 and the step after them
  // makes the tenth.
  for (int frame = 1; frame < 9; ++frame) {
    player.Step();
  }
  EXPECT_EQ(polls, 9);
  EXPECT_EQ(calls, 0);
  player.Step();
  EXPECT_EQ(calls, 1);
  player.Step();
  player.Step();
  EXPECT_EQ(polls, 10) << "the routine ended with the handler";
  EXPECT_EQ(calls, 1);
}

TEST_F(CallWaiterTest, StopBeforeTheConditionHoldsMeansNoHandler) {
  bool ready = false;
  CallWaiter waiter([&] { return ready; }, [this] { ++calls; });
  waiter.Stop(); // nothing to stop yet
  waiter.Process();
  player.Step();
  waiter.Stop();
  // Set after Stop, so a routine that survived would run the handler in the next step.
  ready = true;
  player.Step();
  player.Step();
  EXPECT_EQ(calls, 0);
}

TEST_F(CallWaiterTest, ProcessTwiceStopsOnlyTheNewest) {
  bool ready = false;
  CallWaiter waiter([&] { return ready; }, [this] { ++calls; });
  waiter.Process();
  waiter.Process();
  // The second Process replaced the handle the waiter holds, so the first routine is out of Stop's
  // reach.
  waiter.Stop();
  ready = true;
  player.Step();
  EXPECT_EQ(calls, 1) << "the first polling routine still runs";
}

TEST_F(CallWaiterTest, FailingConditionEndsThePollingAndIsLogged) {
  auto waiter = CallWaiter::CallBackByConditios(
      []() -> bool { throw std::runtime_error("condition failed"); }, [this] { ++calls; });
  EXPECT_EQ(exceptions, 1);
  player.Step();
  EXPECT_EQ(exceptions, 1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(WaiterEntries(), 1u);

  // A missing handler fails the same way, once the condition holds.
  auto missing = CallWaiter::CallBackByConditios([] { return true; }, nullptr);
  EXPECT_EQ(exceptions, 2);
}

} // namespace
