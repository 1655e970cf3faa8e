/*
 * Decodes hand-written records byte by byte and checks the fields, the record size and the errors
 * that come out. A record is a little-endian 16-bit word count, then that many words, then the
 * data blocks, each behind a 4-byte length. Tests open a decoder, call NextTag to move to a field
 * and then read that field, until NextTag gives -1. Truncated records must already fail on
 * opening, while a read of the wrong type fails at the read and leaves the decoder usable.
 */
#include "sproto/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "sproto/error.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fields = std::vector<std::pair<int32_t, int64_t>>;

// Collects fields until NextTag gives -1, so comparing the whole list also catches a field that is
// missing, extra or out of order. It suits records of integers only, since ReadInteger throws on
// data of another length.
Fields ReadIntegers(const Bytes& bytes) {
  sproto::Decoder decoder(bytes, 0);
  Fields fields;
  for (int32_t tag = decoder.NextTag(); tag != -1; tag = decoder.NextTag()) {
    fields.emplace_back(tag, decoder.ReadInteger());
  }
  return fields;
}

struct DecodeCase {
  const char* name;
  Bytes bytes;
  Fields fields;
};

TEST(DecoderTest, ReadsIntegerFields) {
  // An even, non-zero word holds value * 2 + 2: 0x000c is 12, so 12 / 2 - 1 = 5. An odd word w
  // passes over (w + 1) / 2 tags: 0xffff skips 32768 and 0x387f skips 7232, which puts the next
  // field at tag 40000. A zero word sends the reader to the next data block, for values that do
  // not fit in a word.
  const std::vector<DecodeCase> cases = {
      {"no fields", {0x00, 0x00}, {}},
      {"inline values", {0x02, 0x00, 0x04, 0x00, 0x06, 0x00}, {{0, 1}, {1, 2}}},
      {"skip word", {0x02, 0x00, 0x01, 0x00, 0x0c, 0x00}, {{1, 5}}},
      {"largest inline", {0x01, 0x00, 0xfe, 0xff}, {{0, 32766}}},
      {"4-byte value",
       {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0x7f, 0x00, 0x00},
       {{0, 32767}}},
      {"4-byte value is sign-extended",
       {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff},
       {{0, -1}}},
      {"8-byte value",
       {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x00, 0x00},
       {{1, int64_t{1} << 32}}},
      {"8-byte minimum",
       {0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x80},
       {{0, std::numeric_limits<int64_t>::min()}}},
      {"wide gaps",
       {0x04, 0x00, 0xff, 0xff, 0x7f, 0x38, 0x02, 0x00, 0x04, 0x00},
       {{40000, 0}, {40001, 1}}},
      {"trailing skip word", {0x02, 0x00, 0x02, 0x00, 0x05, 0x00}, {{0, 0}}},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(ReadIntegers(c.bytes), c.fields) << c.name;
  }
}

TEST(DecoderTest, ReadsDataFieldsAndReportsTheRecordSize) {
  // A string at tag 0, an integer at tag 2 and data at tag 3 that is skipped, then two bytes
  // that belong to whatever follows the record.
  const Bytes bytes = {0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                       0x00, 0x68, 0x69, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0xee, 0xee};
  sproto::Decoder decoder(bytes, 0);
  // The count word and four field words take 10 bytes, "hi" with its length 6 and the last block
  // 7: 23 of the 25 bytes. The size is known before any field is read.
  EXPECT_EQ(decoder.Size(), bytes.size() - 2);
  ASSERT_EQ(decoder.NextTag(), 0);
  EXPECT_EQ(decoder.ReadString(), "hi");
  ASSERT_EQ(decoder.NextTag(), 2);
  EXPECT_EQ(decoder.ReadInteger(), 4);
  // Reading does not use up a field: the same word is read as 4, then as true, and the failed
  // ReadData after it does not disturb the move to tag 3.
  EXPECT_TRUE(decoder.ReadBoolean());
  EXPECT_THROW(static_cast<void>(decoder.ReadData()), sproto::Error) << "inline field has no data";
  ASSERT_EQ(decoder.NextTag(), 3);
  EXPECT_EQ(decoder.ReadBytes(), (Bytes{1, 2, 3}));
  EXPECT_THROW(static_cast<void>(decoder.ReadInteger()), sproto::Error) << "length 3 integer";
  EXPECT_EQ(decoder.NextTag(), -1);
  // The end is lasting: another NextTag gives -1 again instead of throwing or reading on.
  EXPECT_EQ(decoder.NextTag(), -1);
  EXPECT_THROW(static_cast<void>(decoder.ReadInteger()), sproto::Error) << "read after the end";
}

TEST(DecoderTest, SkippedDataDoesNotShiftLaterFields) {
  const Bytes bytes = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                       0x41, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
  sproto::Decoder decoder(bytes, 0);
  ASSERT_EQ(decoder.NextTag(), 0);
  // Skip must step over the length and the single data byte, 5 bytes in all, so that the second
  // block is found at offset 11. Its bytes 00 00 01 00 are 65536.
  decoder.Skip();
  ASSERT_EQ(decoder.NextTag(), 1);
  EXPECT_EQ(decoder.ReadInteger(), 65536);
}

TEST(DecoderTest, OpensAtAnOffset) {
  const Bytes bytes = {0xff, 0xff, 0xff, 0x01, 0x00, 0x08, 0x00};
  sproto::Decoder decoder(bytes, 3);
  // The size counts from the offset, not from the start of the buffer: 2 bytes of count and one
  // word.
  EXPECT_EQ(decoder.Size(), 4U);
  ASSERT_EQ(decoder.NextTag(), 0);
  EXPECT_EQ(decoder.ReadInteger(), 3);
}

TEST(DecoderTest, MalformedInputThrowsWithoutReadingPastTheBuffer) {
  struct Malformed {
    const char* name;
    Bytes bytes;
    size_t offset;
  };
  const std::vector<Malformed> cases = {
      {"empty", {}, 0},
      {"one byte", {0x00}, 0},
      {"offset past the end", {0x00, 0x00}, 3},
      {"offset leaves one byte", {0x00, 0x00, 0x00}, 2},
      {"missing field word", {0x01, 0x00}, 0},
      {"half a field word", {0x02, 0x00, 0x02, 0x00, 0x02}, 0},
      {"missing data length", {0x01, 0x00, 0x00, 0x00}, 0},
      {"truncated data length", {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, 0},
      {"truncated data", {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff}, 0},
      {"huge length", {0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00}, 0},
      {"second block truncated",
       {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x41, 0x04, 0x00, 0x00, 0x00,
        0x00},
       0},
  };
  for (const Malformed& c : cases) {
    // An exact-size heap copy, so that the address sanitizer sees any read past it.
    const Bytes exact(c.bytes);
    // Building the decoder is enough to throw, with no NextTag call: opening checks every block's
    // length against the buffer. In the last case the first block is whole and the second claims 4
    // bytes but has 1.
    EXPECT_THROW(sproto::Decoder(exact, c.offset), sproto::Error) << c.name;
  }
}

TEST(DecoderTest, IntegerLengthOtherThanFourOrEightThrows) {
  for (uint8_t length : {0, 1, 2, 3, 5, 7, 9}) {
    Bytes bytes = {0x01, 0x00, 0x00, 0x00, length, 0x00, 0x00, 0x00};
    // Adds as many bytes as the length claims, so the record itself is well formed and opens; the
    // error can then come only from ReadInteger refusing the length.
    bytes.resize(bytes.size() + length, 0x11);
    sproto::Decoder decoder(bytes, 0);
    ASSERT_EQ(decoder.NextTag(), 0);
    EXPECT_THROW(static_cast<void>(decoder.ReadInteger()), sproto::Error) << int{length};
  }
}

TEST(DecoderTest, UseBeforeOpenOrAfterCloseThrows) {
  sproto::Decoder decoder;
  EXPECT_THROW(static_cast<void>(decoder.NextTag()), sproto::Error);
  EXPECT_THROW(static_cast<void>(decoder.ReadInteger()), sproto::Error);
  const Bytes bytes = {0x01, 0x00, 0x02, 0x00};
  decoder.Open(bytes);
  // Moves to a field first, so that the read after Close fails because the decoder is closed and
  // not because no field is current.
  ASSERT_EQ(decoder.NextTag(), 0);
  decoder.Close();
  EXPECT_THROW(static_cast<void>(decoder.ReadInteger()), sproto::Error);
  EXPECT_THROW(static_cast<void>(decoder.NextTag()), sproto::Error);
}

} // namespace
