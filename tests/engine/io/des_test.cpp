#include "engine/io/des.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/base64.h"
#include "engine/io/bytes.h"

namespace engine::io {
namespace {

std::vector<std::uint8_t> Hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(DesTest, MatchesKnownAnswers) {
  // Produced with `openssl enc -des-cbc -K 3132333435363738 -iv 6162636465666768`.
  struct Case {
    const char* plain;
    const char* cipherBase64;
  };
  const Case cases[] = {
      {"", "WCm8Y3ZhCYk="},
      {"Hello, world!", "MHLnWVsCFb+Y/YWzcXnJbA=="},
      {"8 bytes!", "W8QG0fyagiLruNagVu0twQ=="},
      {"\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C", "jYWrxA1RqWWCHFtD2uUVcg=="},
  };
  const auto key = AsBytes("12345678");
  const auto iv = AsBytes("abcdefgh");
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> cipher = Base64::Decode(c.cipherBase64);
    EXPECT_EQ(Base64::Encode(Des::EncryptCbc(key, iv, AsBytes(c.plain))), c.cipherBase64);
    EXPECT_EQ(AsText(Des::DecryptCbc(key, iv, cipher)), c.plain) << c.cipherBase64;
  }
  // The classic single-block example: key 133457799BBCDFF1, block 0123456789ABCDEF.
  const std::vector<std::uint8_t> block =
      Des::EncryptCbc(Hex("133457799BBCDFF1"), Hex("0000000000000000"), Hex("0123456789ABCDEF"));
  ASSERT_EQ(block.size(), 16u);
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 8), Hex("85E813540F0AB405"));
}

TEST(DesTest, RoundTripsEveryLengthAroundTheBlockSize) {
  const auto key = AsBytes("aaaaaaaa");
  const auto iv = AsBytes("bbbbbbbb");
  for (std::size_t n = 0; n <= 17; ++n) {
    const std::vector<std::uint8_t> plain(n, static_cast<std::uint8_t>(n));
    const std::vector<std::uint8_t> cipher = Des::EncryptCbc(key, iv, plain);
    EXPECT_EQ(cipher.size(), (n / 8 + 1) * 8) << "padding adds 1 to 8 bytes";
    EXPECT_EQ(Des::DecryptCbc(key, iv, cipher), plain) << n;
  }
}

TEST(DesTest, IncompleteBlocksBadPaddingAndBadKeysAreRefused) {
  const auto key = AsBytes("12345678");
  const auto iv = AsBytes("abcdefgh");
  for (std::size_t n : {0u, 1u, 7u, 9u, 15u}) {
    const std::vector<std::uint8_t> cipher(n, 0x41);
    EXPECT_THROW((void)Des::DecryptCbc(key, iv, cipher), CryptoError) << n;
  }
  // "8 bytes!" encrypts to two blocks, the second all padding (eight 0x08). Changing the first
  // cipher block changes the same bytes of the second plain block.
  const std::vector<std::uint8_t> good = Base64::Decode("W8QG0fyagiLruNagVu0twQ==");
  const std::pair<std::size_t, std::uint8_t> damage[] = {
      {7, 0x08}, // last byte 0: no padding length
      {7, 0x10}, // last byte 0x18: longer than a block
      {0, 0x01}, // first padding byte differs from the others
  };
  for (const auto& [index, flip] : damage) {
    std::vector<std::uint8_t> cipher = good;
    cipher[index] ^= flip;
    EXPECT_THROW((void)Des::DecryptCbc(key, iv, cipher), CryptoError) << index;
  }
  EXPECT_THROW((void)Des::DecryptCbc(AsBytes("1234567"), iv, good), ArgumentError);
  EXPECT_THROW((void)Des::DecryptCbc(key, AsBytes("abcdefghi"), good), ArgumentError);
  EXPECT_THROW((void)Des::EncryptCbc(Hex("0101010101010101"), iv, good), CryptoError)
      << "a weak key";
}

} // namespace
} // namespace engine::io
