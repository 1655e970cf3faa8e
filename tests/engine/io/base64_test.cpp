#include "engine/io/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/bytes.h"

namespace engine::io {
namespace {

TEST(Base64Test, EncodesAndDecodesTheRfcVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64::Encode(AsBytes(plain)), encoded);
    const std::vector<std::uint8_t> decoded = Base64::Decode(encoded);
    EXPECT_EQ(AsText(decoded), plain) << encoded;
  }
}

TEST(Base64Test, RoundTripsEveryByteValueAndIgnoresLineBreaks) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 256; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(i));
  }
  const std::string encoded = Base64::Encode(bytes);
  EXPECT_NE(encoded.find('+'), std::string::npos);
  EXPECT_NE(encoded.find('/'), std::string::npos);
  EXPECT_EQ(Base64::Decode(encoded), bytes);
  EXPECT_EQ(AsText(Base64::Decode("Zm9v\r\nYmFy\n")), "foobar");
  EXPECT_EQ(AsText(Base64::Decode(" Zm 9v\tYg== ")), "foob");
}

TEST(Base64Test, MalformedTextIsAFormatError) {
  const char* cases[] = {
      "Zg",       // padding missing
      "Zg=",      // half the padding
      "Z",        // not even a byte
      "Zm9vY",    // a dangling character
      "Zm9v=",    // padding after a whole group
      "Zg===",    // too much padding
      "====",     // only padding
      "Zg==Zg==", // data after padding
      "Zm=v",     // padding inside a group
      "Zm9v!",    // outside the alphabet
      "Zm-_",     // the URL-safe alphabet is not accepted
      "Zh==",     // unused bits of the last group set
      "Zm9v\xC3\xA9",
  };
  for (const char* text : cases) {
    EXPECT_THROW((void)Base64::Decode(text), FormatError) << text;
  }
}

} // namespace
} // namespace engine::io
