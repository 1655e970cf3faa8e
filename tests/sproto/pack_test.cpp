/*
 * Checks zero-packing against known bytes, by round trips over generated input and with packed
 * data that is cut short. Packing works on groups of 8 bytes: a mask byte has bit i set when byte
 * i is non-zero, and only the non-zero bytes follow. The mask 0xff instead starts a run: a byte
 * with the number of groups less one, then the groups in full. Unpack cannot know the original
 * length, so results are compared with the input padded by PadToGroups.
 */
#include "sproto/pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sproto/error.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t value, size_t count) {
  // The parentheses matter: braces would make a vector of the two elements count and value.
  return Bytes(count, value);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

Bytes PadToGroups(Bytes bytes) {
  // Rounds up to a multiple of 8: 30 becomes 32, while 0 and 8 stay as they are.
  bytes.resize((bytes.size() + 7) / 8 * 8, 0);
  return bytes;
}

struct PackCase {
  const char* name;
  Bytes plain;
  Bytes packed;
};

TEST(PackTest, PacksKnownVectors) {
  // In the sparse case 0x51 has bits 0, 4 and 6 set, for the bytes 08, 03 and 02. A run's count
  // byte ends at 0xff, meaning 256 groups, so the 257th group starts a new run.
  const std::vector<PackCase> cases = {
      {"empty", {}, {}},
      {"two sparse groups",
       {0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x19, 0x00, 0x00, 0x00, 0xaa, 0x01, 0x00,
        0x00},
       {0x51, 0x08, 0x03, 0x02, 0x31, 0x19, 0xaa, 0x01}},
      {"all zero group", Repeat(0, 8), {0x00}},
      {"short last group", {0x01, 0x00, 0x02}, {0x05, 0x01, 0x02}},
      // Full groups are copied; the last, with six non-zero bytes, joins the run with its padding.
      {"run of thirty", Repeat(0x8a, 30), Concat({{0xff, 0x03}, Repeat(0x8a, 30), {0x00, 0x00}})},
      {"run ends at a sparse group", Concat({Repeat(0x01, 8), Repeat(0, 8)}),
       Concat({{0xff, 0x00}, Repeat(0x01, 8), {0x00}})},
      {"run ends below six non-zero bytes", Concat({Repeat(0x01, 8), Repeat(0x02, 5)}),
       Concat({{0xff, 0x00}, Repeat(0x01, 8), {0x1f}, Repeat(0x02, 5)})},
      {"run is at most 256 groups", Repeat(0x07, 257 * 8),
       Concat({{0xff, 0xff}, Repeat(0x07, 256 * 8), {0xff, 0x00}, Repeat(0x07, 8)})},
  };
  for (const PackCase& c : cases) {
    EXPECT_EQ(sproto::Pack(c.plain), c.packed) << c.name;
    // Unpacks the expected bytes, not Pack's output, so each direction is tested by itself.
    EXPECT_EQ(sproto::Unpack(c.packed), PadToGroups(c.plain)) << c.name;
  }
}

TEST(PackTest, UnpackReversesPackForMixedInput) {
  // The fixed seed gives the same inputs on every run.
  std::mt19937 random(7);
  for (int density : {0, 10, 50, 80, 95, 100}) {
    // 7, 8 and 9 lie around one group; 5000 bytes are 625 groups, which at density 100 exceeds the
    // longest run.
    for (size_t size : {1U, 7U, 8U, 9U, 63U, 1000U, 5000U}) {
      Bytes plain(size);
      for (uint8_t& b : plain) {
        // 1 + random() % 255 is never 0, so density alone decides how many zeros there are.
        b = static_cast<int>(random() % 100) < density ? static_cast<uint8_t>(1 + random() % 255)
                                                       : 0;
      }
      EXPECT_EQ(sproto::Unpack(sproto::Pack(plain)), PadToGroups(plain))
          << "density " << density << " size " << size;
    }
  }
}

TEST(PackTest, CutShortInputThrowsWithoutReadingPastIt) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"run without a count", {0xff}},
      {"run one byte short", Concat({{0xff, 0x00}, Repeat(0x01, 7)})},
      {"run of two groups with one", Concat({{0xff, 0x01}, Repeat(0x01, 8)})},
      {"mask with missing bytes", {0x03, 0x01}},
      {"second group cut short", {0x01, 0x05, 0x80}},
  };
  for (const auto& [name, packed] : cases) {
    const Bytes exact(packed);
    EXPECT_THROW(static_cast<void>(sproto::Unpack(exact)), sproto::Error) << name;
  }
}

} // namespace
