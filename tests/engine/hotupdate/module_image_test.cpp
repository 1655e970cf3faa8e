/*
 * Pins down the binary form of a module image and what each direction refuses. An image is a
 * 12-byte header with magic, version, flags and body length, then the body, then a 4-byte
 * checksum. Decode reports damaged bytes as a FormatError, while Encode rejects unusable names and
 * entries with an ArgumentError before any image exists.
 */
#include "engine/hotupdate/module_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/errors.h"

namespace {

using engine::hotupdate::ModuleImage;
using Bytes = std::vector<std::uint8_t>;

ModuleImage Sample() {
  return ModuleImage{"AOTScript.dll", {"List<int>", "Dictionary<string,long>::TryGetValue"}};
}

TEST(ModuleImageTest, RoundTripsNameAndEntriesInOrder) {
  for (const auto& image : {Sample(), ModuleImage{"Empty.dll", {}}}) {
    auto decoded = ModuleImage::Decode(image.Encode());
    EXPECT_EQ(decoded.moduleName, image.moduleName);
    EXPECT_EQ(decoded.entries, image.entries);
  }
}

TEST(ModuleImageTest, StartsWithMagicAndVersionAndEndsWithChecksum) {
  auto bytes = Sample().Encode();
  // Sixteen bytes are the header and checksum around an empty body. The assert also keeps the
  // indexing below in bounds.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GCMI");
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[5], 0);
  // The body length in the header plus header and checksum is the whole image.
  std::size_t body = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | bytes[11] << 24;
  EXPECT_EQ(body + 16, bytes.size());
}

TEST(ModuleImageTest, DamagedImagesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* reason;
  };
  // Each case damages one thing in a fresh sample, so the reason shows which check caught it.
  // Removing or adding a byte also upsets the checksum, yet "length" must be the reason given. An
  // empty image counts as bad magic.
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "magic"},
      {"wrong magic", [](Bytes& b) { b[0] = 'X'; }, "magic"},
      {"newer version", [](Bytes& b) { b[4] = 2; }, "version 2"},
      {"unknown flags", [](Bytes& b) { b[6] = 1; }, "flags"},
      {"truncated", [](Bytes& b) { b.pop_back(); }, "length"},
      {"extra byte", [](Bytes& b) { b.push_back(0); }, "length"},
      {"flipped body byte", [](Bytes& b) { b[14] ^= 0x20; }, "checksum"},
      {"flipped checksum", [](Bytes& b) { b.back() ^= 1; }, "checksum"},
  };
  for (const auto& c : cases) {
    auto bytes = Sample().Encode();
    c.damage(bytes);
    try {
      (void)ModuleImage::Decode(bytes);
      ADD_FAILURE() << c.what << ": decoded";
    } catch (const engine::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(ModuleImageTest, EncodeRefusesNamesAndEntriesThatCannotBeRead) {
  // The name of 256 characters is one over the limit; 255 is accepted below. The entry with a zero
  // byte needs its explicit length of 3, or the string would end at "a" and be valid.
  const ModuleImage bad[] = {
      {"", {}},
      {"..", {}},
      {"a/b.dll", {}},
      {std::string(256, 'm'), {}},
      {"A.dll", {""}},
      {"A.dll", {"x", "x"}},
      {"A.dll", {std::string("a\0b", 3)}},
  };
  for (const auto& image : bad) {
    EXPECT_THROW((void)image.Encode(), engine::ArgumentError) << image.moduleName;
  }
  EXPECT_NO_THROW((void)ModuleImage({std::string(255, 'm'), {std::string(65535, 'e')}}).Encode());
}

} // namespace
