/*
 * Checks that a signature is accepted for its own key and bytes and rejected for another key, a
 * longer message or a changed signature. Newly generated keys drive the round trips through the
 * text forms, and a fixed key from a published test vector pins the exact output. Malformed texts
 * must raise a format error instead of giving a key or signature.
 */
#include "engine/assets/package_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/base64.h"
#include "engine/io/bytes.h"

namespace {

using engine::assets::PackageSignature;
using engine::assets::SigningKey;
using engine::io::AsBytes;

TEST(PackageSignatureTest, SignaturesVerifyOnlyForTheSameKeyAndBytes) {
  const SigningKey key = SigningKey::Generate();
  const SigningKey other = SigningKey::Generate();
  const std::string message = "{\"format\": 1}\n";
  const auto signature = key.Sign(AsBytes(message));
  EXPECT_TRUE(PackageSignature::Verify(key.PublicKey(), AsBytes(message), signature));
  EXPECT_FALSE(PackageSignature::Verify(other.PublicKey(), AsBytes(message), signature));
  EXPECT_FALSE(PackageSignature::Verify(key.PublicKey(), AsBytes(message + " "), signature));
  auto flipped = signature;
  flipped[10] ^= 1;
  EXPECT_FALSE(PackageSignature::Verify(key.PublicKey(), AsBytes(message), flipped));

  // The text forms read back to the same key and signature.
  const SigningKey again = SigningKey::FromText("  " + key.ToText() + "\n");
  // The text was wrapped in spaces and a newline, so equality also needs FromText to ignore
  // surrounding whitespace.
  EXPECT_EQ(again.PublicKey(), key.PublicKey());
  EXPECT_EQ(PackageSignature::ParseSignature(PackageSignature::SignatureText(signature)),
            signature);
  EXPECT_EQ(PackageSignature::ParsePublicKey(key.PublicKeyText()), key.PublicKey());
  // ParsePublicKey takes Base64 of the raw key as well as the hexadecimal text above.
  EXPECT_EQ(PackageSignature::ParsePublicKey(engine::io::Base64::Encode(key.PublicKey())),
            key.PublicKey());
}

TEST(PackageSignatureTest, KnownAnswer) {
  // RFC 8032, section 7.1, test 1: the empty message.
  const SigningKey key =
      SigningKey::FromText("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  EXPECT_EQ(key.PublicKeyText(),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_EQ(PackageSignature::SignatureText(key.Sign({})),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
            "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b\n");
}

TEST(PackageSignatureTest, MalformedTextsAreRefused) {
  // A key is 32 bytes, or 64 hexadecimal digits: 63 is one short, 66 is a byte too long, and 64
  // times 'g' has the right length but no valid digit.
  for (const std::string& text :
       std::vector<std::string>{"", "abc", std::string(63, 'a'), std::string(64, 'g'),
                                std::string(66, 'a'), std::string("AAAA")}) {
    EXPECT_THROW((void)PackageSignature::ParsePublicKey(text), engine::FormatError) << text;
  }
  // 127 digits are one short of a 64-byte signature; 128 times 'z' fits in length only.
  for (const std::string& text :
       std::vector<std::string>{"", std::string(127, '0'), std::string(128, 'z')}) {
    EXPECT_THROW((void)PackageSignature::ParseSignature(text), engine::FormatError) << text;
  }
  EXPECT_THROW((void)SigningKey::FromText("00"), engine::FormatError);
}

} // namespace
