/*
 * Checks that equal waits come back as one shared object, and that such objects still work when a
 * routine yields them. The first test compares pointers; the second runs a routine on a host
 * behaviour and notes the game time after each wait.
 */
#include "Assets/Scripts/AOTScript/Common/WaitForSecondsCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/behaviour.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace {

TEST(WaitForSecondsCacheTest, OneSharedObjectPerLength) {
  const auto& half = WaitForSecondsCache::GetWaitForSeconds(0.5f);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->seconds, 0.5f);
  EXPECT_EQ(WaitForSecondsCache::GetWaitForSeconds(0.5f), half);
  EXPECT_NE(WaitForSecondsCache::GetWaitForSeconds(0.25f), half);

  // Lengths that compare equal share an entry, and so do NaNs, so none adds entries per call.
  EXPECT_EQ(WaitForSecondsCache::GetWaitForSeconds(-0.0f),
            WaitForSecondsCache::GetWaitForSeconds(0.0f));
  // NaN does not compare equal even to itself, so a lookup by plain equality would miss on every
  // call.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(WaitForSecondsCache::GetWaitForSeconds(nan),
            WaitForSecondsCache::GetWaitForSeconds(-nan));

  ASSERT_NE(WaitForSecondsCache::GetWaitForEndOfFrame(), nullptr);
  EXPECT_EQ(WaitForSecondsCache::GetWaitForEndOfFrame(),
            WaitForSecondsCache::GetWaitForEndOfFrame());
}

struct Host : engine::Behaviour {};

// The routine writes through both pointers on later frames, so their targets must outlive it.
engine::Routine WaitTwice(double* first, double* second) {
  co_yield WaitForSecondsCache::GetWaitForSeconds(0.5f);
  *first = engine::Time::GameTime();
  co_yield WaitForSecondsCache::GetWaitForEndOfFrame();
  *second = engine::Time::GameTime();
}

TEST(WaitForSecondsCacheTest, SharedWaitsWaitInARoutine) {
  engine::Player player;
  auto host = engine::SceneObject::Create("host")->AddComponent<Host>();
  double first = -1;
  double second = -1;
  host->StartRoutine(WaitTwice(&first, &second));
  // The half-second wait ends on the second of these 0.25 s steps; the other two would expose a
  // wait that ends late.
  for (int i = 0; i < 4; ++i) {
    player.Step(0.25);
  }
  EXPECT_DOUBLE_EQ(first, 0.5);
  EXPECT_DOUBLE_EQ(second, 0.5) << "the end-of-frame wait ends in the same frame";
}

} // namespace
