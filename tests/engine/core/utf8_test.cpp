#include "engine/core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf8Test, KeepsWellFormedTextAndReplacesEachIllFormedPartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"}, // 中 and an emoji
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r}, // overlong lead bytes are never valid
      {"\xE4\xB8"
       "x",
       r + "x"},                   // a cut sequence is one replacement; x starts anew
      {"\xED\xA0\x80", r + r + r}, // a surrogate's bytes
      {"\xF0\x9F\x98", r},         // cut at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<std::uint8_t> bytes(c.in.begin(), c.in.end());
    EXPECT_EQ(engine::ReplaceInvalidUtf8(bytes), c.out);
  }
}

} // namespace
