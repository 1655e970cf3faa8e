/*
 * Pins down how EnumTools converts between enum members, their names and their integer values. The
 * enums below are described to it through GC_ENUM_INFO and cover a negative value, two names for
 * one value, a missing zero and an 8-bit base type. A value or name that is not found gives a
 * neutral result that differs by method: -999999999, an empty string, no value, or the member with
 * value 0. A type that does not fit raises an error instead.
 */
#include "Assets/Scripts/AOTScript/Common/EnumTools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Assets/Scripts/AOTScript/Common/DebugUtil.h"
#include "Assets/Scripts/AOTScript/Framework/CoroutineMgr.h"
#include "engine/core/errors.h"

namespace enum_tools_test {
enum class AB { A = 0, B = 1 };
// The negative member shows the sort order, since -1 read as unsigned is the largest value.
enum class Signs : std::int32_t { X = -1, Y = 0, Z = 1 };
// Two names for 2, declared first-then-alias; 1 sorts before them.
enum class Shared { First = 2, Alias = 2, Other = 1 };
enum class NoZero { One = 1 };
// The 8-bit base type is what makes the integer conversions refuse this enum.
enum class Small : std::uint8_t { Lo = 1, Hi = 200 };
} // namespace enum_tools_test

GC_ENUM_INFO(enum_tools_test::AB, A, B);
GC_ENUM_INFO(enum_tools_test::Signs, X, Y, Z);
GC_ENUM_INFO(enum_tools_test::Shared, First, Alias, Other);
GC_ENUM_INFO(enum_tools_test::NoZero, One);
GC_ENUM_INFO(enum_tools_test::Small, Lo, Hi);

namespace {

using enum_tools_test::AB;
using enum_tools_test::NoZero;
using enum_tools_test::Shared;
using enum_tools_test::Signs;
using enum_tools_test::Small;

TEST(EnumToolsTest, MembersAndNonMembersOfAnIntEnum) {
  EXPECT_EQ(EnumTools::EnumTypeConvertInt(AB::B), 1);
  // A value that is no member gives this fixed number, so callers must compare with it before
  // using the result.
  EXPECT_EQ(EnumTools::EnumTypeConvertInt(static_cast<AB>(5)), -999999999);
  EXPECT_EQ(EnumTools::EnumTypeConvertString(AB::A), "A");
  EXPECT_EQ(EnumTools::EnumTypeConvertString(static_cast<AB>(5)), "");
  EXPECT_EQ(EnumTools::GetEnumValue<AB>("B"), 1);
  EXPECT_EQ(EnumTools::GetEnumValue<AB>("a"), std::nullopt) << "names are case-sensitive";
  EXPECT_EQ(EnumTools::GetEnumValue<AB>("5"), std::nullopt);
  EXPECT_EQ(EnumTools::GetEnumName<AB>(1), "B");
  EXPECT_EQ(EnumTools::GetEnumName<AB>(2), std::nullopt);
  EXPECT_EQ(EnumTools::ValueConvertEnumType<AB>(1), AB::B);
  // The fallback is the value 0, which for AB is A; the result for an unknown 7 cannot be told
  // from a real 0.
  EXPECT_EQ(EnumTools::ValueConvertEnumType<AB>(7), AB::A);
  EXPECT_EQ(EnumTools::ValueConvertEnumType<NoZero>(7), static_cast<NoZero>(0))
      << "the default is the value 0 even without such a member";
}

TEST(EnumToolsTest, MembersAreOrderedByUnsignedValue) {
  // As unsigned 32-bit numbers the values are 0, 1 and 4294967295, so -1 comes last although X is
  // declared first.
  EXPECT_EQ(EnumTools::GetEnumValues<Signs>(), (std::vector<std::int32_t>{0, 1, -1}));
  EXPECT_EQ(EnumTools::GetEnumName<Signs>(-1), "X");
  EXPECT_EQ(EnumTools::ValueConvertEnumType<Signs>(-1), Signs::X);
}

TEST(EnumToolsTest, SharedValuesShowAsTheirFirstName) {
  // A shared value is listed once per name, so 2 appears twice.
  EXPECT_EQ(EnumTools::GetEnumValues<Shared>(), (std::vector<std::int32_t>{1, 2, 2}));
  EXPECT_EQ(EnumTools::EnumTypeConvertString(Shared::Alias), "First");
  EXPECT_EQ(EnumTools::GetEnumName<Shared>(2), "First");
  EXPECT_EQ(EnumTools::GetEnumValue<Shared>("First"), 2);
  EXPECT_EQ(EnumTools::GetEnumValue<Shared>("Alias"), std::nullopt)
      << "the alias is not the text form of its value";
  EXPECT_EQ(EnumTools::EnumTypeConvertInt(Shared::Alias), 2);
}

TEST(EnumToolsTest, EnumsOfTheSystem) {
  EXPECT_EQ(EnumTools::GetEnumValue<LogLevel>("w"), 3);
  EXPECT_EQ(EnumTools::GetEnumName<LogLevel>(3), "w");
  EXPECT_EQ(EnumTools::EnumTypeConvertString(EWorkType::Geming), "Geming");
  // EWorkType is refused even for a lookup by number, with the same error that Small gives in the
  // next test.
  EXPECT_THROW(static_cast<void>(EnumTools::ValueConvertEnumType<EWorkType>(1)),
               engine::ArgumentError);
}

TEST(EnumToolsTest, IntegerConversionsNeedAnInt32Enum) {
  // Only the text conversion works; the others fail on a match (or at once) and stay neutral
  // when they find none.
  EXPECT_EQ(EnumTools::EnumTypeConvertString(Small::Hi), "Hi");
  // Hi is a member, so the match is found and the step to an int fails. The value 5 on the next
  // line matches nothing and never gets that far.
  EXPECT_THROW(static_cast<void>(EnumTools::EnumTypeConvertInt(Small::Hi)), engine::TypeError);
  EXPECT_EQ(EnumTools::EnumTypeConvertInt(static_cast<Small>(5)), -999999999);
  EXPECT_THROW(static_cast<void>(EnumTools::GetEnumValue<Small>("Lo")), engine::TypeError);
  EXPECT_EQ(EnumTools::GetEnumValue<Small>("Mid"), std::nullopt);
  // 7 is no member of Small, yet this throws: the base type is refused before any match is looked
  // for.
  EXPECT_THROW(static_cast<void>(EnumTools::GetEnumName<Small>(7)), engine::TypeError);
  EXPECT_THROW(static_cast<void>(EnumTools::GetEnumValues<Small>()), engine::TypeError);
  // This method reports the wrong base type as an argument error, not as a type error like the
  // ones above.
  EXPECT_THROW(static_cast<void>(EnumTools::ValueConvertEnumType<Small>(1)), engine::ArgumentError);
}

// The type itself is refused, whatever value or name is passed.
TEST(EnumToolsTest, NonEnumTypesAreRefused) {
  EXPECT_THROW(static_cast<void>(EnumTools::EnumTypeConvertInt(5)), engine::ArgumentError);
  EXPECT_THROW(static_cast<void>(EnumTools::EnumTypeConvertString(1.5)), engine::ArgumentError);
  EXPECT_THROW(static_cast<void>(EnumTools::GetEnumValue<int>("A")), engine::ArgumentError);
  EXPECT_THROW(static_cast<void>(EnumTools::GetEnumName<std::string>(0)), engine::ArgumentError);
  EXPECT_THROW(static_cast<void>(EnumTools::GetEnumValues<bool>()), engine::ArgumentError);
}

} // namespace
