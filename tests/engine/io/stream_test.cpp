/*
 * Tests Stream::CopyTo through FileStream: what is copied, from where, and which calls are
 * refused. In the copying test, source and target are separate temporary files, and the target is
 * compared through ReadFile once it is closed.
 */
#include "engine/io/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/errors.h"
#include "engine/io/file_stream.h"
#include "tests/support/temp_dir.h"

namespace engine::io {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // A period of 23 divides none of the power-of-two block sizes, so a lost or repeated block
    // would shift the letters.
    text[i] = static_cast<char>('a' + i % 23);
  }
  return text;
}

TEST(StreamCopyToTest, CopiesFromThePositionToTheEndWithAnyBlockSize) {
  TempDir dir;
  const std::string content = Pattern(200000);
  WriteFile(dir.File("src"), content);
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65536},
                            Stream::kDefaultCopyBufferSize, std::size_t{1} << 20}) {
    FileStream source(dir.File("src"), FileMode::Open, FileAccess::Read);
    // The one-byte block starts ten bytes from the end, which keeps its run short; the others skip
    // the first 5 bytes to show that copying starts at the current position.
    source.Position(block == 1 ? 199990 : 5);
    FileStream target(dir.File("dst"), FileMode::Create, FileAccess::Write);
    source.CopyTo(target, block);
    target.Close();
    EXPECT_EQ(ReadFile(dir.File("dst")), content.substr(block == 1 ? 199990 : 5))
        << "block " << block;
    EXPECT_EQ(source.Position(), static_cast<std::int64_t>(content.size()));
  }
}

TEST(StreamCopyToTest, RefusesAZeroBlockAndStreamsThatCannotReadOrWrite) {
  TempDir dir;
  WriteFile(dir.File("a"), "abc");
  FileStream reader(dir.File("a"), FileMode::Open, FileAccess::Read);
  FileStream writer(dir.File("b"), FileMode::Create, FileAccess::Write);
  EXPECT_THROW(reader.CopyTo(writer, 0), ArgumentError);
  EXPECT_THROW(writer.CopyTo(reader), NotImplementedError);
  // The source can read here, so the refusal comes from the target, which cannot write.
  EXPECT_THROW(reader.CopyTo(reader), NotImplementedError);
}

} // namespace
} // namespace engine::io
