/*
 * Feeds raw terminal bytes to the key decoder and checks that a carriage return or line feed gives
 * Enter, a lone escape byte gives Escape, and longer escape sequences give no key, even when one
 * is split over two reads.
 */
#include "apps/launcher/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using launcher_app::Key;
using launcher_app::KeyDecoder;

TEST(KeyDecoderTest, FindsEnterAndALoneEscape) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"\r", {Key::Enter}},
      {"\n", {Key::Enter}},
      {"x\ry\n", {Key::Enter, Key::Enter}},
      {"\x1b", {Key::Escape}},
      {"abc", {}},
      {"\x1b[A", {}},   // arrow up
      {"\x1b[15~", {}}, // F5
      {"\x1b[1;5C\r", {Key::Enter}},
      {"\x1bOP", {}}, // F1
      {"\x1bx", {}},  // Alt-x
      {"\x1b[A\x1b", {Key::Escape}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(decoder.Feed(c.bytes), c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, ASequenceSplitAcrossReadsIsStillDropped) {
  // One decoder takes all three reads, because the unfinished sequence has to be remembered from
  // one call to the next.
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b[1;").empty());
  EXPECT_TRUE(decoder.Feed("5A").empty());
  EXPECT_EQ(decoder.Feed("\r"), std::vector<Key>{Key::Enter});
}

} // namespace
