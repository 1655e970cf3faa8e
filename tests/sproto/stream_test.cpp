#include "sproto/stream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(StreamTest, WritesAtThePositionOverwritingThenGrowing) {
  sproto::Stream stream;
  stream.Write(Bytes{1, 2, 3, 4});
  stream.Seek(2);
  stream.Write(Bytes{9, 8, 7});
  EXPECT_EQ(stream.Position(), 5U);
  EXPECT_EQ(Bytes(stream.Data().begin(), stream.Data().end()), (Bytes{1, 2, 9, 8, 7}));
  stream.Seek(stream.Size());
  EXPECT_THROW(stream.Seek(stream.Size() + 1), std::out_of_range);
}

TEST(StreamTest, TakeMovesTheBytesOutAndResets) {
  sproto::Stream stream;
  stream.Write(Bytes{5, 6});
  EXPECT_EQ(stream.Take(), (Bytes{5, 6}));
  EXPECT_EQ(stream.Size(), 0U);
  EXPECT_EQ(stream.Position(), 0U);
}

} // namespace
