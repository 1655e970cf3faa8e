/*
 * Encodes lists of fields and compares the exact bytes, then checks reuse of an encoder and the
 * errors for misuse. Each record follows the same path: Open on a stream, writes with strictly
 * increasing tags, then Close, which returns the record's size in bytes. Small non-negative
 * integers and booleans go into the field word; other integers and strings go into data blocks
 * behind the words.
 */
#include "sproto/encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "sproto/error.h"
#include "sproto/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Value = std::variant<int64_t, bool, std::string>;

struct Field {
  int32_t tag;
  Value value;
};

struct EncodeCase {
  const char* name;
  std::vector<Field> fields;
  Bytes expected;
};

Bytes EncodeFields(const std::vector<Field>& fields, int32_t* size = nullptr) {
  sproto::Stream stream;
  // The argument is the number of fields, not of words: the single field at tag 40000 below takes
  // three words, two of them for the gap.
  sproto::Encoder encoder(fields.size());
  encoder.Open(stream);
  for (const Field& field : fields) {
    if (const auto* i = std::get_if<int64_t>(&field.value)) {
      encoder.WriteInteger(field.tag, *i);
    } else if (const auto* b = std::get_if<bool>(&field.value)) {
      encoder.WriteBoolean(field.tag, *b);
    } else {
      // The last branch takes whatever is neither integer nor boolean, so a further type in Value
      // needs a branch of its own; without one std::get throws std::bad_variant_access.
      encoder.WriteString(field.tag, std::get<std::string>(field.value));
    }
  }
  // Close ends the record, so it comes before the stream's bytes are taken.
  const int32_t written = encoder.Close();
  if (size != nullptr) {
    *size = written;
  }
  return stream.Take();
}

TEST(EncoderTest, WritesTheWireForm) {
  // Held as int64_t so that kMax32 + 1 and kMin32 - 1 below do not overflow; they are the first
  // values that need 8 bytes.
  constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
  // An inline value v is stored as (v + 1) * 2, which leaves 0 free to mean a data block. 32766
  // gives 65534, or 0xfffe; 32767 would give 65536, too much for 16 bits, so it takes a 4-byte
  // block. Negative values take a block as well, even -1. A boolean is written as the integer 1 or
  // 0, giving the words 4 and 2.
  const std::vector<EncodeCase> cases = {
      {"no fields", {}, {0x00, 0x00}},
      {"two small integers",
       {{0, int64_t{1}}, {1, int64_t{2}}},
       {0x02, 0x00, 0x04, 0x00, 0x06, 0x00}},
      {"skip word before tag 1", {{1, int64_t{5}}}, {0x02, 0x00, 0x01, 0x00, 0x0c, 0x00}},
      {"zero inline", {{0, int64_t{0}}}, {0x01, 0x00, 0x02, 0x00}},
      {"largest inline", {{0, int64_t{32766}}}, {0x01, 0x00, 0xfe, 0xff}},
      {"smallest 4-byte",
       {{0, int64_t{32767}}},
       {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0x7f, 0x00, 0x00}},
      {"minus one",
       {{0, int64_t{-1}}},
       {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff}},
      {"int32 min",
       {{0, kMin32}},
       {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {"int32 max",
       {{0, kMax32}},
       {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f}},
      {"past int32 max",
       {{0, kMax32 + 1}},
       {0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,
        0x00}},
      {"below int32 min",
       {{0, kMin32 - 1}},
       {0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff,
        0xff}},
      {"two to the 32",
       {{1, int64_t{1} << 32}},
       {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x00, 0x00}},
      {"booleans", {{0, true}, {2, false}}, {0x03, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00}},
      {"string",
       {{0, std::string("ab")}},
       {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x61, 0x62}},
      {"empty string", {{0, std::string()}}, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"data blocks keep field order",
       {{0, std::string("x")}, {1, int64_t{7}}, {2, int64_t{-2}}},
       {0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
        0x00, 0x78, 0x04, 0x00, 0x00, 0x00, 0xfe, 0xff, 0xff, 0xff}},
      // 40000 tags passed over: one full skip word (32768 tags) and one for the other 7232.
      {"gap wider than one skip word",
       {{40000, int64_t{0}}},
       {0x03, 0x00, 0xff, 0xff, 0x7f, 0x38, 0x02, 0x00}},
  };
  for (const EncodeCase& c : cases) {
    int32_t size = 0;
    const Bytes bytes = EncodeFields(c.fields, &size);
    EXPECT_EQ(bytes, c.expected) << c.name;
    // The stream starts empty, so the size that Close returns must equal the whole output.
    EXPECT_EQ(size, static_cast<int32_t>(c.expected.size())) << c.name;
  }
}

TEST(EncoderTest, WritesAtTheStreamPositionAndIsReusable) {
  sproto::Stream stream;
  stream.Write(Bytes{0xaa, 0xbb});
  sproto::Encoder encoder;
  for (int round = 0; round < 2; ++round) {
    encoder.Open(stream);
    encoder.WriteInteger(0, 1);
    // Close returns the size of this record alone, 4 in both rounds, though the stream holds 6 and
    // then 10 bytes. Tag 0 is accepted again in the second round because Open starts the order of
    // tags afresh.
    EXPECT_EQ(encoder.Close(), 4);
  }
  EXPECT_EQ(stream.Take(), (Bytes{0xaa, 0xbb, 0x01, 0x00, 0x04, 0x00, 0x01, 0x00, 0x04, 0x00}));
}

TEST(EncoderTest, MisuseThrows) {
  sproto::Stream stream;
  sproto::Encoder encoder;
  EXPECT_THROW(encoder.WriteInteger(0, 1), sproto::Error) << "write before open";
  EXPECT_THROW(static_cast<void>(encoder.Close()), sproto::Error) << "close before open";
  encoder.Open(stream);
  EXPECT_THROW(encoder.WriteInteger(-1, 1), sproto::Error) << "negative tag";
  encoder.WriteInteger(3, 1);
  EXPECT_THROW(encoder.WriteInteger(3, 1), sproto::Error) << "repeated tag";
  EXPECT_THROW(encoder.WriteString(2, "a"), sproto::Error) << "tag out of order";
  // The refused writes add nothing and leave the record open. What remains is the count, one skip
  // word for tags 0 to 2 and the word of tag 3: 6 bytes.
  EXPECT_EQ(encoder.Close(), 6);
  EXPECT_THROW(static_cast<void>(encoder.Close()), sproto::Error) << "second close";
}

} // namespace
