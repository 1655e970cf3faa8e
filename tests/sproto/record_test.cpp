#include "sproto/record.h"

#include <gtest/gtest.h>

#include <vector>

#include "sproto/error.h"
#include "sproto/stream.h"
#include "tests/sproto/test_records.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sproto_test::Body;

TEST(RecordTest, EncodesAndDecodesBackAtAnOffset) {
  Body body;
  body.Set("abc", true, -70000);
  const Bytes encoded = body.Encode();
  // name (data), flag (inline), skip over tag 2, count (data)
  const Bytes expected = {0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00,
                          0x00, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x04,
                          0x00, 0x00, 0x00, 0x90, 0xee, 0xfe, 0xff};
  EXPECT_EQ(encoded, expected);

  Bytes framed = {0x77, 0x77, 0x77};
  framed.insert(framed.end(), encoded.begin(), encoded.end());
  framed.push_back(0x55);
  Body decoded;
  EXPECT_EQ(decoded.Decode(framed, 3), encoded.size());
  EXPECT_EQ(decoded.name, "abc");
  EXPECT_TRUE(decoded.flag);
  EXPECT_EQ(decoded.count, -70000);
  EXPECT_TRUE(decoded.Has(0) && decoded.Has(1) && decoded.Has(2));
}

TEST(RecordTest, DecodeClearsTheFlagsFirst) {
  Body body;
  body.Set("x", false, 1);
  const Bytes onlyFlag = {0x02, 0x00, 0x01, 0x00, 0x04, 0x00};
  EXPECT_EQ(body.Decode(onlyFlag), onlyFlag.size());
  EXPECT_FALSE(body.Has(0));
  EXPECT_TRUE(body.Has(1));
  EXPECT_FALSE(body.Has(2));
  EXPECT_TRUE(body.flag);
  EXPECT_EQ(body.name, "x") << "an absent field keeps its stored value";
  body.Clear();
  EXPECT_FALSE(body.Has(1));
  EXPECT_EQ(body.Encode(), (Bytes{0x00, 0x00}));
}

TEST(RecordTest, MalformedInputThrowsAndLeavesTheRecordPartlyDecoded) {
  // The name reads fine; the count has a 2-byte integer.
  const Bytes bytes = {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00,
                       0x00, 0x00, 0x7a, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02};
  Body body;
  EXPECT_THROW(body.Decode(bytes), sproto::Error);
  EXPECT_TRUE(body.Has(0));
  EXPECT_EQ(body.name, "z");
  EXPECT_FALSE(body.Has(2));

  // The record stays usable after a failure.
  const Bytes good = {0x02, 0x00, 0x01, 0x00, 0x04, 0x00};
  Body other;
  EXPECT_THROW(other.Decode(Bytes{0x01, 0x00}), sproto::Error);
  EXPECT_EQ(other.Decode(good), good.size());
}

} // namespace
