/*
 * Writes small packages to a temporary folder and reads them back the way a client would: version
 * file, manifest, signature, then each bundle. It also checks which names and duplicates the
 * writer refuses, and compares the XOR routine that scrambles bundles with a plain byte loop. Size
 * and SHA-256 in the manifest describe the scrambled file, while the CRC belongs to the
 * descrambled bundle.
 */
#include "engine/assets/package_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/scramble.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/io/bytes.h"
#include "engine/io/file.h"
#include "engine/io/sha256.h"
#include "tests/engine/assets/test_package.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::assets::BundleWriter;
using engine::assets::PackageFiles;
using engine::assets::PackageManifest;
using engine::assets::PackageSignature;
using engine::assets::PackageWriter;
using engine::assets::SigningKey;

TEST(PackageWriterTest, WritesASignedPackageOfScrambledBundles) {
  engine::Logger::EchoToStandardError(false);
  testing_support::TempDir temp;
  const SigningKey key = SigningKey::Generate();
  const std::string out = temp.File("out/PC");
  const PackageManifest manifest = assets_test::WritePackage(out, "7", key);

  EXPECT_EQ(testing_support::ReadFile(out + "/DefaultPackage.version"), "7\n");
  const std::string json = testing_support::ReadFile(out + "/DefaultPackage_7.json");
  EXPECT_EQ(PackageManifest::Parse(json, "written"), manifest);
  const auto signature =
      PackageSignature::ParseSignature(testing_support::ReadFile(out + "/DefaultPackage_7.sig"));
  // The signature covers the exact bytes of the JSON file, so reformatting that file after signing
  // would make this fail.
  EXPECT_TRUE(PackageSignature::Verify(key.PublicKey(), engine::io::AsBytes(json), signature));

  ASSERT_EQ(manifest.Bundles().size(), 2u);
  ASSERT_EQ(manifest.Assets().size(), 2u);
  EXPECT_EQ(manifest.FindAsset(assets_test::kEntry)->bundle, "prefabs");
  EXPECT_EQ(manifest.FindAsset(assets_test::kModule)->type, engine::assets::AssetType::TextAsset);
  for (const auto& bundle : manifest.Bundles()) {
    const std::string path = out + "/" + bundle.fileName;
    EXPECT_EQ(bundle.fileName, PackageFiles::BundleFileName(bundle.name, bundle.sha256));
    EXPECT_EQ(static_cast<std::uint64_t>(engine::io::File::Length(path)), bundle.size);
    EXPECT_EQ(engine::io::Sha256::FileHashHex(path), bundle.sha256);
    // Scrambled on disk: only the descrambled bytes are a bundle, with the manifest's CRC.
    EXPECT_FALSE(engine::assets::AssetBundle::LoadFromFile(path));
    auto bytes = engine::io::File::ReadAllBytes(path);
    // XOR with the same key undoes itself, so the scrambling routine also restores the original
    // bytes.
    engine::assets::XorBytes(bytes, assets_test::kKey);
    auto loaded = engine::assets::AssetBundle::LoadFromMemory(bytes, bundle.crc);
    // Stops the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(loaded) << bundle.name;
    EXPECT_EQ(loaded->Name(), bundle.name);
  }
  engine::Logger::Reset();
}

TEST(PackageWriterTest, RefusesBadNamesAndDuplicates) {
  EXPECT_THROW(PackageWriter("Default Package", "1"), engine::ArgumentError);
  EXPECT_THROW(PackageWriter("P", "../1"), engine::ArgumentError);
  PackageWriter writer("P", "1");
  BundleWriter a("a");
  a.AddTextAsset("Assets/x.txt", std::string("x"));
  writer.AddBundle(a);
  EXPECT_THROW(writer.AddBundle(a), engine::ArgumentError) << "the same bundle name";
  BundleWriter b("b");
  b.AddTextAsset("Assets/x.txt", std::string("y"));
  // Bundle b has a new name, so only the asset location it shares with a can cause the refusal.
  EXPECT_THROW(writer.AddBundle(b), engine::ArgumentError) << "the same location";
  EXPECT_THROW(writer.AddBundle(BundleWriter("bad/name")), engine::ArgumentError);
}

TEST(ScrambleTest, XorMatchesTheByteLoopAtEveryLengthAndAlignment) {
  std::vector<std::uint8_t> data(200);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // 13 is odd, so the 200 values are all different modulo 256 and a byte written to the wrong
    // place shows up.
    data[i] = static_cast<std::uint8_t>(i * 13 + 5);
  }
  // Starts 0 to 8 cover every offset within an eight-byte word. Lengths grow by 7, so their
  // remainders modulo 8 run 0, 7, 6, 5 and so on through all eight, which covers every size of
  // unaligned tail.
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t length = 0; start + length <= data.size(); length += 7) {
      auto actual = data;
      engine::assets::XorBytes(std::span(actual).subspan(start, length), 0xA7);
      auto expected = data;
      for (std::size_t i = start; i < start + length; ++i) {
        expected[i] ^= 0xA7;
      }
      // The whole vectors are compared, so a write outside the chosen span fails too.
      ASSERT_EQ(actual, expected) << "start " << start << " length " << length;
    }
  }
}

} // namespace
