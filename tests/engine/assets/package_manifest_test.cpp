/*
 * Checks the manifest's JSON form and the rules for package file names, all in memory without a
 * server or files. One sample manifest, built in code, serves both the round trip through ToJson
 * and Parse and the cache layout. The refusal test goes the other way, giving Parse hand-written
 * text with one defect at a time and checking the message. Names matter because they become parts
 * of file paths.
 */
#include "engine/assets/package_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/errors.h"

namespace {

using engine::assets::AssetType;
using engine::assets::ManifestAsset;
using engine::assets::ManifestBundle;
using engine::assets::PackageFiles;
using engine::assets::PackageManifest;

const std::string kSha(64, 'a');

// Collects values that a writer or reader could easily spoil: quotes and a non-ASCII letter in
// locations, a size of 0, and 4294967295, the largest unsigned 32-bit CRC. Each asset names a
// bundle added above it, since Parse refuses unknown bundles.
PackageManifest Sample() {
  PackageManifest manifest("DefaultPackage", "1.2.0");
  manifest.AddBundle(ManifestBundle{"prefabs", "prefabs_aaaaaaaaaaaaaaaa.bundle", 1234, kSha, 42});
  manifest.AddBundle(
      ManifestBundle{"code", "code_bbbbbbbbbbbbbbbb.bundle", 0, std::string(64, 'b'), 4294967295u});
  manifest.AddAsset(
      ManifestAsset{"Assets/Prefab/A \"quoted\".prefab", "prefabs", AssetType::ObjectTemplate});
  manifest.AddAsset(ManifestAsset{"Assets/Code/é.bytes", "code", AssetType::TextAsset});
  return manifest;
}

TEST(PackageManifestTest, JsonReadsBackToTheSameManifest) {
  const PackageManifest manifest = Sample();
  const std::string json = manifest.ToJson();
  // The second argument names the source of the text; error messages repeat it.
  const PackageManifest read = PackageManifest::Parse(json, "test");
  EXPECT_EQ(read, manifest);
  EXPECT_EQ(read.ToJson(), json) << "the text is stable, so a signature over it stays valid";
  // Asserted because the next line dereferences the result, and a lookup of an unknown name gives
  // null.
  ASSERT_NE(read.FindAsset("Assets/Code/é.bytes"), nullptr);
  EXPECT_EQ(read.FindAsset("Assets/Code/é.bytes")->bundle, "code");
  EXPECT_EQ(read.FindBundle("prefabs")->size, 1234u);
  EXPECT_EQ(read.FindBundle("missing"), nullptr);
  EXPECT_EQ(read.FindAsset("missing"), nullptr);
  // A manifest without bundles or assets is valid and must survive the round trip too.
  EXPECT_EQ(PackageManifest::Parse(PackageManifest("P", "1").ToJson(), "empty"),
            PackageManifest("P", "1"));
}

TEST(PackageManifestTest, BadManifestsAreRefusedWithTheReason) {
  const std::string bundle =
      R"({"name": "b", "file": "b.bundle", "size": 1, "sha256": ")" + kSha + R"(", "crc": 1})";
  // Wraps the given lists in a document that is otherwise valid, so each case fails for its own
  // defect. With two empty texts it yields format 1, package P, version 1 and two empty arrays.
  auto document = [](const std::string& bundles, const std::string& assets,
                     const std::string& head = R"("format": 1, "package": "P", "version": "1")") {
    return "{" + head + R"(, "bundles": [)" + bundles + R"(], "assets": [)" + assets + "]}";
  };
  struct Case {
    std::string json;
    std::string reason;
  };
  // Several cases sit just outside a limit: a size of -1 where 0 is accepted, and a CRC of
  // 4294967296, one more than the largest value in the sample. The file name "../b" is refused
  // because file names are later joined to the cache folder.
  const Case cases[] = {
      {"not json", "not JSON"},
      {"[]", "not a JSON object"},
      {document("", "", R"("format": 2, "package": "P", "version": "1")"), "format 2"},
      {document("", "", R"("package": "P", "version": "1")"), "no \"format\""},
      {document("", "", R"("format": 1, "package": "P/../x", "version": "1")"),
       "not a valid package name"},
      {document("", "", R"("format": 1, "package": "P", "version": 1)"), "is not a text"},
      {R"({"format": 1, "package": "P", "version": "1", "bundles": {}, "assets": []})",
       "must be arrays"},
      {document(bundle + "," + bundle, ""), "already has a bundle named 'b'"},
      {document(R"({"name": "b", "file": "b.bundle", "size": -1, "sha256": ")" + kSha +
                    R"(", "crc": 1})",
                ""),
       "\"size\" is not a whole number"},
      {document(R"({"name": "b", "file": "b.bundle", "size": 1, "sha256": "ABC", "crc": 1})", ""),
       "SHA-256"},
      {document(R"({"name": "b", "file": "b.bundle", "size": 1, "sha256": ")" + kSha +
                    R"(", "crc": 4294967296})",
                ""),
       "\"crc\" is not a whole number"},
      {document(R"({"name": "b", "file": "../b", "size": 1, "sha256": ")" + kSha +
                    R"(", "crc": 1})",
                ""),
       "not a valid bundle file name"},
      {document(bundle, R"({"location": "x", "bundle": "other", "type": "text"})"),
       "unknown bundle 'other'"},
      {document(bundle, R"({"location": "x", "bundle": "b", "type": "sound"})"),
       "unknown type \"sound\""},
      {document(bundle, R"({"location": "x", "bundle": "b", "type": "text"},
                           {"location": "x", "bundle": "b", "type": "text"})"),
       "already has an asset at 'x'"},
      {document(bundle, R"({"location": "", "bundle": "b", "type": "text"})"), "empty"},
  };
  for (const auto& c : cases) {
    // Both the type and the text are checked. An exception of another type is not caught here and
    // fails the test, while ADD_FAILURE lets the remaining cases run.
    try {
      (void)PackageManifest::Parse(c.json, "'m.json'");
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const engine::FormatError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("'m.json'"), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what << "\nexpected: " << c.reason;
    }
  }
}

TEST(PackageManifestTest, NamesFollowTheFileNameRule) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Dots, hyphens and underscores are fine inside a name, but a leading dot, a slash, a space or a
  // non-ASCII letter is not.
  const Case cases[] = {{"DefaultPackage", true}, {"1.0.3-rc_2", true}, {"", false},
                        {".hidden", false},       {"a/b", false},       {"..", false},
                        {"a b", false},           {"é", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(PackageFiles::IsValidName(c.name), c.valid) << c.name;
  }
  // The limit is inclusive: 128 characters pass and 129 do not.
  EXPECT_TRUE(PackageFiles::IsValidName(std::string(128, 'x')));
  EXPECT_FALSE(PackageFiles::IsValidName(std::string(129, 'x')));
  // The version obeys the same rule as the package name. Built in code, a bad one is an
  // ArgumentError, whereas Parse reports a FormatError.
  EXPECT_THROW(PackageManifest("P", "a/b"), engine::ArgumentError);

  EXPECT_EQ(PackageFiles::VersionFileName("P"), "P.version");
  EXPECT_EQ(PackageFiles::ManifestFileName("P", "3"), "P_3.json");
  EXPECT_EQ(PackageFiles::SignatureFileName("P", "3"), "P_3.sig");
  // Only the first 16 digits of the hash go into the name, so the trailing 0123 of this 20-digit
  // text is dropped.
  EXPECT_EQ(PackageFiles::BundleFileName("ui", "0123456789abcdef0123"),
            "ui_0123456789abcdef.bundle");

  const auto layout = PackageFiles::CacheLayout(Sample());
  // Two bundles plus the manifest, its signature and the version file make 5 entries, in that
  // order.
  ASSERT_EQ(layout.size(), 5u);
  EXPECT_EQ(layout[0].cachePath, "Bundles/prefabs_aaaaaaaaaaaaaaaa.bundle");
  // The output name is the bare file name, while the cache path puts it under Bundles or Manifest.
  EXPECT_EQ(layout[0].outputFile, "prefabs_aaaaaaaaaaaaaaaa.bundle");
  EXPECT_EQ(layout[2].cachePath, "Manifest/DefaultPackage_1.2.0.json");
  EXPECT_EQ(layout[3].cachePath, "Manifest/DefaultPackage_1.2.0.sig");
  EXPECT_EQ(layout[4].cachePath, "Manifest/DefaultPackage.version");
  EXPECT_EQ(layout[4].outputFile, "DefaultPackage.version");
}

} // namespace
