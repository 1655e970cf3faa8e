#include "sproto/presence_flags.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PresenceFlagsTest, SetBitsStayApartAcrossWords) {
  sproto::PresenceFlags flags(130);
  for (size_t i = 0; i < flags.Count(); ++i) {
    EXPECT_FALSE(flags.Test(i)) << i;
  }
  for (size_t index : {0U, 63U, 64U, 129U}) {
    flags.Set(index);
  }
  for (size_t i = 0; i < flags.Count(); ++i) {
    EXPECT_EQ(flags.Test(i), i == 0 || i == 63 || i == 64 || i == 129) << i;
  }
  flags.Clear();
  for (size_t i = 0; i < flags.Count(); ++i) {
    EXPECT_FALSE(flags.Test(i)) << i;
  }
}

TEST(PresenceFlagsTest, IndexOutsideTheFieldsThrows) {
  sproto::PresenceFlags flags(2);
  EXPECT_THROW(static_cast<void>(flags.Test(2)), std::out_of_range);
  EXPECT_THROW(flags.Set(2), std::out_of_range);
  sproto::PresenceFlags none(0);
  EXPECT_THROW(static_cast<void>(none.Test(0)), std::out_of_range);
}

} // namespace
