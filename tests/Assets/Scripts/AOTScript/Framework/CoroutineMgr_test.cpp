/*
 * Starts routines under group numbers on the CoroutineMgr singleton, then checks both the routines
 * and dic, the table that files their handles by group. Count and Forever raise a counter at each
 * step, so a counter that stands still over a frame shows that nothing runs. TearDown destroys the
 * instance, so each test works with a new one and an empty table.
 */
#include "Assets/Scripts/AOTScript/Framework/CoroutineMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/logger.h"
#include "engine/core/player.h"

namespace {

// The counter rises before the yield, so the start itself already counts one step; with frames 0
// the routine ends inside the start and counts none.
engine::Routine Count(int* steps, int frames) {
  for (int i = 0; i < frames; ++i) {
    ++*steps;
    co_yield nullptr;
  }
}

engine::Routine Forever(int* steps) {
  for (;;) {
    ++*steps;
    co_yield nullptr;
  }
}

class CoroutineMgrTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
  }
  void TearDown() override {
    CoroutineMgr::DestroyInstance();
    engine::Logger::Reset();
  }

  static CoroutineMgr& Mgr() { return *CoroutineMgr::Instance(); }
  // Null means the group has no entry, which the tests keep apart from an entry with an empty
  // list. Looking up with find matters, since operator[] would create the entry being asked about.
  static const std::vector<engine::RoutineHandle>* List(std::uint32_t group) {
    auto it = Mgr().dic.find(group);
    return it == Mgr().dic.end() ? nullptr : &it->second;
  }

  engine::Player player;
};

TEST_F(CoroutineMgrTest, LivesOnAPersistentObjectNamedCoroutineMgr) {
  const auto& owner = Mgr().Owner();
  EXPECT_EQ(owner->Name(), "CoroutineMgr");
  EXPECT_TRUE(owner->IsPersistent());
  EXPECT_TRUE(Mgr().dic.empty());
}

TEST_F(CoroutineMgrTest, StartFilesTheHandleAlsoForARoutineEndedInItsFirstStep) {
  int steps = 0;
  const auto done = Mgr().StartCoroutine(EWorkType::Chat, Count(&steps, 0));
  const auto running = Mgr().StartCoroutine(EWorkType::Chat, Count(&steps, 3));
  EXPECT_TRUE(static_cast<bool>(done));
  EXPECT_FALSE(done.IsRunning());
  EXPECT_EQ(steps, 1) << "first steps run inside the start";
  ASSERT_NE(List(3), nullptr);
  // Handles stand in the order of their starts, and the one that has already ended is not left
  // out.
  EXPECT_EQ(*List(3), (std::vector<engine::RoutineHandle>{done, running}));
}

TEST_F(CoroutineMgrTest, StopRemovesOneHandle) {
  int steps = 0;
  const auto handle = Mgr().StartCoroutine(EWorkType::UI, Forever(&steps));
  const auto other = Mgr().StartCoroutine(EWorkType::UI, Forever(&steps));

  Mgr().StopCoroutine(EWorkType::UI, handle);
  Mgr().StopCoroutine(EWorkType::UI, handle); // stops nothing, removes nothing
  EXPECT_FALSE(handle.IsRunning());
  EXPECT_EQ(*List(4), std::vector<engine::RoutineHandle>{other});

  // Stopped under the wrong group: the routine ends but stays filed under its own.
  Mgr().StopCoroutine(EWorkType::Battle, other);
  EXPECT_FALSE(other.IsRunning());
  EXPECT_EQ(List(4)->size(), 1u);
  ASSERT_NE(List(2), nullptr) << "a group is entered when first touched";
  EXPECT_TRUE(List(2)->empty());

  Mgr().StopCoroutine(EWorkType::Timer, engine::RoutineHandle{});
  EXPECT_EQ(List(5), nullptr) << "an empty handle touches nothing";
}

TEST_F(CoroutineMgrTest, ClearingAGroupByNumber) {
  int steps = 0;
  const auto a = Mgr().StartCoroutine(42u, Forever(&steps));
  const auto b = Mgr().StartCoroutine(EWorkType::Normal, Forever(&steps));
  Mgr().ClearCoroutines(42u);
  EXPECT_FALSE(a.IsRunning());
  EXPECT_TRUE(b.IsRunning());
  // Clearing takes out the entry itself, unlike the empty list that StopCoroutine leaves for a
  // group it touches first.
  EXPECT_EQ(List(42), nullptr);
  Mgr().ClearCoroutines(EWorkType::AOI); // never used: harmless
  EXPECT_EQ(List(7), nullptr);
}

TEST_F(CoroutineMgrTest, ClearStopsEveryGroup) {
  Mgr().Clear(); // an empty table: nothing happens
  int steps = 0;
  std::vector<engine::RoutineHandle> handles;
  // Two handles in each of three groups, so the clear has to get past the first handle and the
  // first group.
  for (std::uint32_t group : {0u, 6u, 100u}) {
    handles.push_back(Mgr().StartCoroutine(group, Forever(&steps)));
    handles.push_back(Mgr().StartCoroutine(group, Forever(&steps)));
  }
  Mgr().Clear();
  EXPECT_TRUE(Mgr().dic.empty());
  // Every start has already run one step, so the count is compared with its value after the clear
  // and not with 0.
  const int before = steps;
  player.Step();
  EXPECT_EQ(steps, before);
  for (const auto& h : handles) {
    EXPECT_FALSE(h.IsRunning());
  }
}

TEST_F(CoroutineMgrTest, DestroyInstanceEndsEveryRoutine) {
  int steps = 0;
  // Holding this pointer keeps the object's memory, and so dic, readable after DestroyInstance,
  // although the engine no longer counts it as live.
  const auto runner = CoroutineMgr::Instance();
  runner->StartCoroutine(EWorkType::Geming, Forever(&steps));
  runner->StartCoroutine(EWorkType::Waiter, Forever(&steps));
  CoroutineMgr::DestroyInstance();
  EXPECT_TRUE(runner->dic.empty()) << "UnInit clears the table";
  const int before = steps;
  player.Step();
  player.Step();
  EXPECT_EQ(steps, before);
  EXPECT_FALSE(engine::IsLive(runner));
}

} // namespace
