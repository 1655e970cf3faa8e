/*
 * Checks that GC_ENUM_INFO lists an enum's members in the order given, not by value, and that
 * names and values convert both ways. Matching is case-sensitive, and an unlisted value or name
 * gives nullopt.
 */
#include "engine/core/enum_info.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sample {
// Values are deliberately unsorted, so a list ordered by value would fail.
enum class Shade : std::uint32_t { Dark = 5, Light = 0, Mid = 9 };
enum class Plain { A };
} // namespace sample

GC_ENUM_INFO(sample::Shade, Dark, Light, Mid);

namespace {

TEST(EnumInfoTest, MembersKeepDeclarationOrderAndValues) {
  auto members = engine::EnumInfo<sample::Shade>::Members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "Dark");
  EXPECT_EQ(members[2].value, sample::Shade::Mid);
  EXPECT_EQ(engine::EnumName(sample::Shade::Light), "Light");
  EXPECT_EQ(engine::EnumName(static_cast<sample::Shade>(4)), std::nullopt);
  EXPECT_EQ(engine::EnumParse<sample::Shade>("Mid"), sample::Shade::Mid);
  EXPECT_EQ(engine::EnumParse<sample::Shade>("mid"), std::nullopt);
  EXPECT_TRUE(engine::kHasEnumInfo<sample::Shade>);
  EXPECT_FALSE(engine::kHasEnumInfo<sample::Plain>);
}

} // namespace
