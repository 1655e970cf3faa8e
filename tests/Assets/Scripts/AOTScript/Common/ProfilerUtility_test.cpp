/*
 * Calls the sampling and printing functions once without checking their output, then reads total
 * memory on both sides of a 16 MiB allocation and expects the figure to grow by at least half that
 * size, 8 MiB.
 */
#include "Assets/Scripts/AOTScript/Common/ProfilerUtility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ProfilerUtilityTest, TotalMemoryCountsWhatIsAllocated) {
  ProfilerUtility::BeginSample("sample");
  ProfilerUtility::EndSample();
  ProfilerUtility::PrintMenInfo();

  const std::int64_t before = ProfilerUtility::GetTotalMem();
  EXPECT_GT(before, 0);
  constexpr std::size_t kBytes = 16 << 20;
  std::vector<char> block(kBytes, 1);
  // Seen from outside, so the compiler may not leave the allocation out.
  char* volatile seen = block.data();
  static_cast<void>(seen);
  EXPECT_GE(ProfilerUtility::GetTotalMem() - before, static_cast<std::int64_t>(kBytes) / 2);
  EXPECT_EQ(block[kBytes - 1], 1);
}

} // namespace
