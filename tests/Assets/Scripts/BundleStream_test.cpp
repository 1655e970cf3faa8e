/*
 * Checks that reading through BundleStream undoes a one-byte XOR on a file, whatever the file
 * position, array offset or block size. The fixture writes 3000 plain bytes, each XORed with
 * BundleStream::KEY, and the tests compare what they read with the plain bytes. Default access,
 * length and errors are expected to be those of an ordinary file stream.
 */
#include "Assets/Scripts/LoadDll.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/file_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::io::FileAccess;
using engine::io::FileMode;
using engine::io::FileShare;
using engine::io::SeekOrigin;

class BundleStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    plain.resize(3000);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      // The cast keeps the low 8 bits: i = 36 gives 255 and i = 37 gives 262, stored as 6.
      // Neighbouring bytes differ, so a read that is off by a few bytes shows up.
      plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    std::string scrambled(plain.size(), '\0');
    for (std::size_t i = 0; i < plain.size(); ++i) {
      scrambled[i] = static_cast<char>(plain[i] ^ BundleStream::KEY);
    }
    testing_support::WriteFile(Path(), scrambled);
  }

  [[nodiscard]] std::string Path() const { return temp.File("bundle.bin"); }
  [[nodiscard]] BundleStream Open() const {
    return BundleStream(Path(), FileMode::Open, FileAccess::Read, FileShare::Read);
  }

  testing_support::TempDir temp;
  std::vector<std::uint8_t> plain;
};

TEST_F(BundleStreamTest, TheKeyIsTheContentBuildsScrambleKey) {
  // XOR restores the data only with the byte that scrambled it, so the reader and the content
  // build must agree.
  EXPECT_EQ(BundleStream::KEY, engine::hotupdate::BuildConstants::kBundleScrambleKey);
}

TEST_F(BundleStreamTest, ABlockReadDescramblesExactlyTheBytesRead) {
  struct Case {
    const char* name;
    std::int64_t position; // file position before the read
    std::size_t offset;    // index in the array
    std::size_t count;
    std::size_t expected;
  };
  // From position 2900 there are 3000 - 2900 = 100 bytes left, so a request for 1024 returns 100;
  // at 3000 it returns 0.
  const Case cases[] = {
      {"first kilobyte into a kilobyte", 0, 0, 1024, 1024},
      {"100 bytes at index 200", 0, 200, 100, 100},
      {"the short last block", 2900, 0, 1024, 100},
      {"at the end of the file", 3000, 0, 1024, 0},
      {"after a seek into the middle", 1234, 10, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = Open();
    stream.Seek(c.position, SeekOrigin::Begin);
    // The filler shows whether the read touched or descrambled array bytes outside the range it
    // filled.
    std::vector<std::uint8_t> array(1024, 0xEE);
    EXPECT_EQ(stream.Read(array, c.offset, c.count), c.expected);
    EXPECT_EQ(stream.Position(), c.position + static_cast<std::int64_t>(c.expected));
    for (std::size_t i = 0; i < array.size(); ++i) {
      const bool read = i >= c.offset && i < c.offset + c.expected;
      // Index i holds file byte position + (i - offset): in the last case index 10 is plain[1234].
      const std::uint8_t want = read ? plain[c.position + (i - c.offset)] : 0xEE;
      ASSERT_EQ(array[i], want) << "index " << i;
    }
  }
}

TEST_F(BundleStreamTest, ReadingInBlocksOfAnySizeGivesTheBundle) {
  // 3000 is 428 * 7 + 4 and 2 * 1024 + 952, so the two larger sizes end on a short block.
  for (std::size_t block : {1u, 7u, 1024u}) {
    auto stream = Open();
    std::vector<std::uint8_t> whole;
    std::vector<std::uint8_t> buffer(block);
    for (;;) {
      const std::size_t n = stream.Read(buffer, 0, block);
      if (n == 0) {
        break;
      }
      // Past n the buffer still holds bytes of the previous block, which must not be copied.
      whole.insert(whole.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    EXPECT_EQ(whole, plain) << "blocks of " << block;
  }
}

TEST_F(BundleStreamTest, OpensAndFailsAsAFileStream) {
  BundleStream byMode(Path(), FileMode::Open);
  EXPECT_TRUE(byMode.CanRead());
  EXPECT_TRUE(byMode.CanWrite()) << "the file stream's default access for Open";
  EXPECT_EQ(byMode.Length(), 3000);
  std::vector<std::uint8_t> array(8);
  // 4 + 5 = 9 reaches past the 8 elements of the array.
  EXPECT_THROW((void)byMode.Read(array, 4, 5), engine::ArgumentError);
  byMode.Close();
  EXPECT_THROW((void)BundleStream(temp.File("missing"), FileMode::Open), engine::FileNotFoundError);
}

} // namespace
