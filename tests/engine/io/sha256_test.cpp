/*
 * Checks SHA-256 hashing of strings, of input fed in pieces and of files. Known digests fix the
 * string results, and the file results are then compared with the string hash or a known digest.
 */
#include "engine/io/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/errors.h"
#include "tests/support/temp_dir.h"

namespace engine::io {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256Test, MatchesKnownDigestsWholeOrInPieces) {
  EXPECT_EQ(Sha256::HashHex(""), kEmpty);
  EXPECT_EQ(Sha256::HashHex("abc"), kAbc);
  // These 56 bytes leave no room for the padding byte and the 8-byte length in one 64-byte block,
  // so a second block is needed.
  EXPECT_EQ(Sha256::HashHex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 hash;
  hash.Update("a");
  hash.Update("");
  hash.Update("bc");
  EXPECT_EQ(hash.FinalHex(), kAbc);
  EXPECT_EQ(hash.FinalHex(), kEmpty) << "Final starts over";
}

TEST(Sha256Test, HashesAFileInBlocks) {
  TempDir dir;
  std::string content(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    // i * 7 alone repeats every 256 bytes; the added page number makes neighbouring 4096-byte
    // pages differ, with 0 at position 0 and 1 at position 4096.
    content[i] = static_cast<char>(i * 7 + i / 4096);
  }
  WriteFile(dir.File("f"), content);
  EXPECT_EQ(Sha256::FileHashHex(dir.File("f")), Sha256::HashHex(content));
  WriteFile(dir.File("empty"), "");
  EXPECT_EQ(Sha256::FileHashHex(dir.File("empty")), kEmpty);
  EXPECT_THROW((void)Sha256::FileHashHex(dir.File("missing")), FileNotFoundError);
}

} // namespace
} // namespace engine::io
