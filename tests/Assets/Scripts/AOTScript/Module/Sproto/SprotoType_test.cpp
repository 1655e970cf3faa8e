/*
 * Checks how Package turns its two optional integers, type and session, into bytes and back. One
 * table of records and their expected bytes drives both directions: the first test builds each
 * record and compares its bytes, the second starts from the bytes and compares flags and values.
 * The other tests cover values that outlive a Clear, unknown tags, a stream that already holds
 * data, malformed input, and Package as the header of an sproto::Rpc pair.
 */
#include "Assets/Scripts/AOTScript/Module/Sproto/SprotoType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sproto/error.h"
#include "sproto/rpc.h"
#include "sproto/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SprotoType::Package;

struct WireCase {
  const char* name;
  // nullopt leaves the field unset, so the decoded record must report it as absent and read it as
  // 0.
  std::optional<int64_t> type;
  std::optional<int64_t> session;
  Bytes bytes;
};

Package Make(const WireCase& c) {
  Package package;
  // The setter runs for a present value alone, so an absent field stays unflagged and out of the
  // bytes.
  if (c.type) {
    package.type(*c.type);
  }
  if (c.session) {
    package.session(*c.session);
  }
  return package;
}

const std::vector<WireCase>& WireCases() {
  // Words are 16-bit little-endian: a count of words, then the words. An inline value n is stored
  // as (n + 1) * 2, so type 1 gives 4 and session 2 gives 6; the odd word 1 steps over type. 32766
  // gives 65534, the last that fits. Larger and negative values get the word 0 and follow the
  // words as data behind a 4-byte length.
  static const std::vector<WireCase> cases = {
      {"empty", std::nullopt, std::nullopt, {0x00, 0x00}},
      {"type and session", 1, 2, {0x02, 0x00, 0x04, 0x00, 0x06, 0x00}},
      {"session alone", std::nullopt, 5, {0x02, 0x00, 0x01, 0x00, 0x0c, 0x00}},
      {"largest inline type", 32766, std::nullopt, {0x01, 0x00, 0xfe, 0xff}},
      {"smallest 4-byte type",
       32767,
       std::nullopt,
       {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0x7f, 0x00, 0x00}},
      {"negative type",
       -1,
       std::nullopt,
       {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff}},
      {"8-byte session",
       std::nullopt,
       int64_t{1} << 32,
       {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x00, 0x00}},
  };
  return cases;
}

TEST(PackageTest, EncodesToTheWireForm) {
  for (const WireCase& c : WireCases()) {
    Package package = Make(c);
    EXPECT_EQ(package.Encode(), c.bytes) << c.name;
    sproto::Stream stream;
    // The stream overload returns the number of bytes written, 6 for type and session.
    EXPECT_EQ(package.encode(stream), static_cast<int32_t>(c.bytes.size())) << c.name;
  }
}

TEST(PackageTest, DecodesTheWireFormBack) {
  for (const WireCase& c : WireCases()) {
    const Package package(c.bytes);
    EXPECT_EQ(package.HasType(), c.type.has_value()) << c.name;
    EXPECT_EQ(package.HasSession(), c.session.has_value()) << c.name;
    EXPECT_EQ(package.type(), c.type.value_or(0)) << c.name;
    EXPECT_EQ(package.session(), c.session.value_or(0)) << c.name;
    Package again;
    EXPECT_EQ(again.Decode(c.bytes, 0), c.bytes.size()) << c.name;
  }
}

TEST(PackageTest, NewRecordHasBothFieldsAbsentAndZero) {
  const Package package;
  EXPECT_FALSE(package.HasType());
  EXPECT_FALSE(package.HasSession());
  EXPECT_EQ(package.type(), 0);
  EXPECT_EQ(package.session(), 0);
}

TEST(PackageTest, ValuesStayReadableAfterTheFlagsAreCleared) {
  Package package;
  package.type(9);
  package.session(-4);
  package.Clear();
  // Clear drops the flags but not the values, and Encode goes by the flags, so it writes an empty
  // record.
  EXPECT_FALSE(package.HasType());
  EXPECT_FALSE(package.HasSession());
  EXPECT_EQ(package.type(), 9);
  EXPECT_EQ(package.session(), -4);
  EXPECT_EQ(package.Encode(), (Bytes{0x00, 0x00}));

  // Decoding clears the flags first; a field the bytes lack keeps its old value.
  EXPECT_EQ(package.Decode(Bytes{0x02, 0x00, 0x01, 0x00, 0x0c, 0x00}), 6U);
  EXPECT_FALSE(package.HasType());
  EXPECT_EQ(package.type(), 9);
  EXPECT_EQ(package.session(), 5);
}

TEST(PackageTest, UnknownTagsAreSkipped) {
  // type 3, session 2^32 (8 bytes of data), then tag 2 holding a 3-byte value and tag 5 an
  // inline 7; the data of the unknown fields must not disturb the known ones.
  const Bytes bytes = {0x05, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x10,
                       0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                       0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
  // The words are 8 (type 3), 0 and 0 (session and tag 2 in the data), 3 (skips tags 3 and 4) and
  // 16 (tag 5, value 7). All 2 + 10 + 12 + 7 = 31 bytes count as consumed.
  Package package;
  EXPECT_EQ(package.Decode(bytes), bytes.size());
  EXPECT_EQ(package.type(), 3);
  EXPECT_EQ(package.session(), int64_t{1} << 32);
  EXPECT_EQ(package.Encode(), (Bytes{0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}))
      << "only the known fields are written again";
}

TEST(PackageTest, EncodesAtTheStreamPositionAndDecodesAtAnOffset) {
  sproto::Stream stream;
  stream.Write(Bytes{0xab});
  Package package;
  package.session(7);
  EXPECT_EQ(package.encode(stream), 6);
  const Bytes bytes(stream.Data().begin(), stream.Data().end());
  EXPECT_EQ(bytes, (Bytes{0xab, 0x02, 0x00, 0x01, 0x00, 0x10, 0x00}));
  Package decoded;
  // The result is the number of bytes consumed from the offset, 6, and not the end position 7.
  EXPECT_EQ(decoded.Decode(bytes, 1), 6U);
  EXPECT_EQ(decoded.session(), 7);
}

TEST(PackageTest, MalformedInputThrowsTheRunTimeError) {
  // Each input breaks at another stage: no count, two words announced but one present, four data
  // bytes announced but two present, and an integer that is neither 4 nor 8 bytes long.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"cut-short field words", {0x02, 0x00, 0x04, 0x00}},
      {"cut-short data", {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff}},
      {"integer of length 2", {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02}},
  };
  for (const auto& [name, bytes] : cases) {
    const Bytes exact(bytes);
    EXPECT_THROW(Package{exact}, sproto::Error) << name;
  }
}

TEST(PackageTest, ServesAsTheHeaderOfTheRequestResponseLayer) {
  sproto::Rpc<Package> client;
  sproto::Rpc<Package> server;
  // 40000 is above 32766, so the session travels in the data part of the header.
  const sproto::Message request = server.Dispatch(client.Request(21, nullptr, 40000));
  EXPECT_EQ(request.kind, sproto::MessageKind::Request);
  EXPECT_EQ(request.tag, 21);
  EXPECT_EQ(request.session, 40000);
  const sproto::Message answer = client.Dispatch(server.Response(40000, nullptr));
  EXPECT_EQ(answer.kind, sproto::MessageKind::Response);
  // Response was given a session but no tag, so 21 has to be remembered from the request under
  // session 40000.
  EXPECT_EQ(answer.tag, 21);
  // The first answer used up the session, so a second one for it is refused.
  EXPECT_THROW(static_cast<void>(client.Dispatch(server.Response(40000, nullptr))), sproto::Error);
}

} // namespace
