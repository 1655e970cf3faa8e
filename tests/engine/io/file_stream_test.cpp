/*
 * Checks a file stream against real files in a temporary folder. A table drives each open mode
 * over a missing and an existing file; the other tests cover contradictory arguments, appending,
 * seeking, resizing, closing and sharing. The kind of error matters throughout: bad arguments, a
 * missing file, other file failures, missing access and use after Close each have their own type.
 * Most tests finish by reading the file back separately, so they check what reached the disk and
 * not just what the stream reports.
 */
#include "engine/io/file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/bytes.h"
#include "tests/support/temp_dir.h"

namespace engine::io {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

void WriteText(FileStream& stream, std::string_view text) {
  stream.Write(AsBytes(text), 0, text.size());
}

// Read may return fewer bytes than asked for, so the text is cut to the n bytes read and the
// buffer's zero tail does not show up in comparisons.
std::string ReadText(FileStream& stream, std::size_t count) {
  std::vector<std::uint8_t> buffer(count);
  const std::size_t n = stream.Read(buffer, 0, count);
  return std::string(AsText(std::span(buffer).first(n)));
}

enum class Outcome { Opened, NotFound, IOFailure };

// One row of the mode table. The last three fields are read only when the outcome is Opened;
// refused rows fill them with zeros and an empty string.
struct ModeCase {
  const char* label;
  FileMode mode;
  bool exists;
  Outcome outcome;
  std::int64_t lengthAfterOpen;
  std::int64_t positionAfterOpen;
  const char* afterWritingXY;
};

class FileModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FileModeTest, OpensCreatesOrFailsAsTheModeSays) {
  const ModeCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("data.bin");
  if (c.exists) {
    WriteFile(path, "hello");
  }
  // Append accepts write access only, as the test of contradictory arguments shows, so it cannot
  // share ReadWrite with the other modes.
  const FileAccess access = c.mode == FileMode::Append ? FileAccess::Write : FileAccess::ReadWrite;
  switch (c.outcome) {
  case Outcome::NotFound:
    try {
      FileStream stream(path, c.mode, access);
      FAIL() << "opened a missing file";
    } catch (const FileNotFoundError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // A refused open must not leave a new empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    return;
  case Outcome::IOFailure:
    try {
      FileStream stream(path, c.mode, access);
      // FAIL returns from the test at once, so the content check below runs only after a refusal.
      FAIL() << "opened an existing file";
    } catch (const FileNotFoundError& e) {
      // This handler stands before the IOError one so that a "not found" report for an existing
      // file fails the test even where it would also match IOError.
      FAIL() << "wrong kind: " << e.what();
    } catch (const IOError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(path), "hello") << "a refused open must not touch the file";
    return;
  case Outcome::Opened:
    break;
  }
  FileStream stream(path, c.mode, access);
  EXPECT_EQ(stream.Length(), c.lengthAfterOpen);
  EXPECT_EQ(stream.Position(), c.positionAfterOpen);
  WriteText(stream, "XY");
  stream.Close();
  EXPECT_EQ(ReadFile(path), c.afterWritingXY);
}

// The existing file holds "hello". Open starts at 0 and overwrites two bytes, giving "XYllo";
// Create and Truncate empty it first, giving "XY"; Append starts at 5, giving "helloXY". The
// labels become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileModeTest,
    ::testing::Values(
        ModeCase{"CreateNewMissing", FileMode::CreateNew, false, Outcome::Opened, 0, 0, "XY"},
        ModeCase{"CreateNewExisting", FileMode::CreateNew, true, Outcome::IOFailure, 0, 0, ""},
        ModeCase{"CreateMissing", FileMode::Create, false, Outcome::Opened, 0, 0, "XY"},
        ModeCase{"CreateExisting", FileMode::Create, true, Outcome::Opened, 0, 0, "XY"},
        ModeCase{"OpenMissing", FileMode::Open, false, Outcome::NotFound, 0, 0, ""},
        ModeCase{"OpenExisting", FileMode::Open, true, Outcome::Opened, 5, 0, "XYllo"},
        ModeCase{"OpenOrCreateMissing", FileMode::OpenOrCreate, false, Outcome::Opened, 0, 0, "XY"},
        ModeCase{"OpenOrCreateExisting", FileMode::OpenOrCreate, true, Outcome::Opened, 5, 0,
                 "XYllo"},
        ModeCase{"TruncateMissing", FileMode::Truncate, false, Outcome::NotFound, 0, 0, ""},
        ModeCase{"TruncateExisting", FileMode::Truncate, true, Outcome::Opened, 0, 0, "XY"},
        ModeCase{"AppendMissing", FileMode::Append, false, Outcome::Opened, 0, 0, "XY"},
        ModeCase{"AppendExisting", FileMode::Append, true, Outcome::Opened, 5, 5, "helloXY"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FileStreamTest, RefusesModeAndAccessThatContradictEachOther) {
  TempDir dir;
  const std::string path = dir.File("f");
  WriteFile(path, "x");
  // Modes that can make or empty a file need write access, and Append refuses reading even when it
  // is combined with writing.
  const std::pair<FileMode, FileAccess> cases[] = {
      {FileMode::Create, FileAccess::Read},      {FileMode::CreateNew, FileAccess::Read},
      {FileMode::Truncate, FileAccess::Read},    {FileMode::Append, FileAccess::Read},
      {FileMode::Append, FileAccess::ReadWrite},
  };
  for (const auto& [mode, access] : cases) {
    EXPECT_THROW(FileStream(path, mode, access), ArgumentError)
        << "mode " << static_cast<int>(mode) << " access " << static_cast<int>(access);
  }
  // The arguments are checked before the file is touched; otherwise Create or Truncate would have
  // emptied it.
  EXPECT_EQ(ReadFile(path), "x");
  EXPECT_THROW(FileStream("", FileMode::Open), ArgumentError);
}

TEST(FileStreamTest, MissingFolderAndFolderPathsAreFileErrorsNamingThePath) {
  TempDir dir;
  const std::string inMissingFolder = dir.File("no/such/file.txt");
  try {
    // Create makes the file but not its folders, and the missing folder is reported as "not
    // found".
    FileStream stream(inMissingFolder, FileMode::Create);
    FAIL() << "created a file in a missing folder";
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(std::string(e.what()).find(inMissingFolder), std::string::npos) << e.what();
  }
  const std::string folder = dir.Path().string();
  try {
    FileStream stream(folder, FileMode::Open, FileAccess::Read);
    FAIL() << "opened a folder as a file";
  } catch (const FileNotFoundError& e) {
    FAIL() << "a folder exists: " << e.what();
  } catch (const IOError& e) {
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
  }
}

TEST(FileStreamTest, AppendWritesAfterTheOldEndAndNeverBeforeIt) {
  TempDir dir;
  const std::string path = dir.File("log.txt");
  WriteFile(path, "abc");
  // Without an explicit access, Append opens for writing only. The old end, 3, becomes the lowest
  // position and length the stream allows.
  FileStream stream(path, FileMode::Append);
  EXPECT_FALSE(stream.CanRead());
  EXPECT_TRUE(stream.CanWrite());
  WriteText(stream, "def");
  EXPECT_EQ(stream.Position(), 6);
  // Both refused calls ask for 2, one below the old end of 3.
  EXPECT_THROW(stream.Seek(2, SeekOrigin::Begin), IOError);
  EXPECT_THROW(stream.SetLength(2), IOError);
  EXPECT_EQ(stream.Position(), 6) << "a refused seek must not move";
  // Exactly the old end is still allowed. "D" replaces "d", giving "abcDef", and the cut to 5
  // leaves "abcDe".
  stream.Position(3);
  WriteText(stream, "D");
  stream.SetLength(5);
  std::uint8_t buffer[4];
  // The stream is open but lacks read access, which is a different error from using a closed
  // stream.
  EXPECT_THROW((void)stream.Read(buffer, 0, 4), NotImplementedError);
  stream.Close();
  EXPECT_EQ(ReadFile(path), "abcDe");

  FileStream again(path, FileMode::Append);
  WriteText(again, "!");
  again.Close();
  EXPECT_EQ(ReadFile(path), "abcDe!");
}

TEST(FileStreamTest, ReadsBlocksIntoTheBufferAtAnOffset) {
  TempDir dir;
  const std::string path = dir.File("digits");
  WriteFile(path, "0123456789");
  FileStream stream(path, FileMode::Open, FileAccess::Read);
  std::vector<std::uint8_t> buffer(16, 'x');

  // The second argument is an offset into the buffer, not into the file: six bytes land at indexes
  // 4 to 9 and the rest stays "x".
  EXPECT_EQ(stream.Read(buffer, 4, 6), 6u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "xxxx012345xxxxxx");
  EXPECT_EQ(stream.Position(), 6);
  EXPECT_EQ(stream.Read(buffer, 0, 10), 4u) << "only four bytes are left";
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "6789");
  EXPECT_EQ(stream.Read(buffer, 0, 10), 0u) << "at the end";
  // An offset equal to the buffer's size is valid as long as the count is 0.
  EXPECT_EQ(stream.Read(buffer, 16, 0), 0u);

  // 10 + 7 is 17, one past the 16-byte buffer. The next call shows that an offset beyond the end
  // is refused even for a count of 0.
  EXPECT_THROW((void)stream.Read(buffer, 10, 7), ArgumentError);
  EXPECT_THROW((void)stream.Read(buffer, 17, 0), ArgumentError);
  EXPECT_THROW(stream.Write(buffer, 0, 1), NotImplementedError) << "read-only stream";
  EXPECT_EQ(ReadFile(path), "0123456789");
}

TEST(FileStreamTest, SeeksSetsLengthAndWritesPastTheEnd) {
  TempDir dir;
  const std::string path = dir.File("seek");
  WriteFile(path, "0123456789");
  FileStream stream(path, FileMode::Open);

  // The moves trace as 10 - 2 = 8, one byte read to 9, 9 - 3 = 6, and two bytes read to 8.
  EXPECT_EQ(stream.Seek(-2, SeekOrigin::End), 8);
  EXPECT_EQ(ReadText(stream, 1), "8");
  EXPECT_EQ(stream.Seek(-3, SeekOrigin::Current), 6);
  EXPECT_EQ(ReadText(stream, 2), "67");
  // A negative target is an IOError through Seek but an ArgumentError through Position. Neither
  // moves the stream from 8.
  EXPECT_THROW(stream.Seek(-1, SeekOrigin::Begin), IOError);
  EXPECT_THROW(stream.Position(-1), ArgumentError);
  EXPECT_EQ(stream.Position(), 8);

  // Moving past the end is allowed; the write then extends the file. Bytes 10 and 11 become zeros
  // and "Z" lands at 12, so the length is 13.
  stream.Position(12);
  WriteText(stream, "Z");
  EXPECT_EQ(stream.Length(), 13);
  // The file is read while the stream is still open and unflushed, so a write has to be visible
  // without Close. The explicit 13 keeps the zero bytes in the expected string.
  EXPECT_EQ(ReadFile(path), std::string("0123456789\0\0Z", 13)) << "the gap reads as zeros";

  stream.SetLength(4);
  EXPECT_EQ(stream.Length(), 4);
  EXPECT_EQ(stream.Position(), 4) << "a position past the new end moves to the end";
  // Growing the file adds zeros and, unlike the cut before it, leaves the position alone.
  stream.SetLength(6);
  EXPECT_EQ(stream.Position(), 4);
  stream.Flush();
  stream.Close();
  EXPECT_EQ(ReadFile(path), std::string("0123\0\0", 6));
}

TEST(FileStreamTest, LargeBlocksRoundTripInOneCall) {
  TempDir dir;
  const std::string path = dir.File("big");
  // The extra 17 bytes keep the size from being a multiple of any power of two above 1, so a
  // transfer made in blocks must also handle an incomplete last one.
  std::vector<std::uint8_t> data(3 * 1024 * 1024 + 17);
  // The fixed seed gives the same data on every run.
  std::mt19937 random(7);
  for (auto& b : data) {
    b = static_cast<std::uint8_t>(random());
  }
  {
    // The inner scope destroys this stream, and so closes it, before the file is opened for
    // reading.
    FileStream out(path, FileMode::CreateNew, FileAccess::Write);
    out.Write(data, 0, data.size());
  }
  FileStream in(path, FileMode::Open, FileAccess::Read);
  std::vector<std::uint8_t> back(data.size());
  EXPECT_EQ(in.Read(back, 0, back.size()), data.size());
  EXPECT_TRUE(back == data);
}

TEST(FileStreamTest, CloseIsIdempotentAndLaterUseFails) {
  TempDir dir;
  const std::string path = dir.File("c");
  FileStream stream(path, FileMode::Create);
  WriteText(stream, "abc");
  stream.Close();
  // A second Close must do nothing rather than throw.
  stream.Close();
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_FALSE(stream.CanRead());
  EXPECT_FALSE(stream.CanWrite());
  EXPECT_FALSE(stream.CanSeek());
  std::uint8_t buffer[1];
  // After Close, use is an InvalidOperationError whatever access the stream was opened with.
  EXPECT_THROW((void)stream.Read(buffer, 0, 1), InvalidOperationError);
  EXPECT_THROW(stream.Write(buffer, 0, 1), InvalidOperationError);
  EXPECT_THROW((void)stream.Length(), InvalidOperationError);
  EXPECT_THROW(stream.Seek(0, SeekOrigin::Begin), InvalidOperationError);
  EXPECT_EQ(ReadFile(path), "abc");
}

TEST(FileStreamTest, ShareNoneLocksOutOtherStreamsUntilClosed) {
  TempDir dir;
  const std::string path = dir.File("locked");
  WriteFile(path, "keep");
  // The optional lets the test destroy the owner at a chosen point while the path and folder live
  // on.
  std::optional<FileStream> owner;
  owner.emplace(path, FileMode::Open, FileAccess::ReadWrite, FileShare::None);
  EXPECT_THROW(FileStream(path, FileMode::Open, FileAccess::Read), IOError);
  // Create has to obtain the lock before it truncates, or the refused open would already have
  // erased "keep".
  EXPECT_THROW(FileStream(path, FileMode::Create, FileAccess::Write, FileShare::None), IOError);
  EXPECT_EQ(ReadFile(path), "keep") << "a refused Create must not truncate";
  owner.reset(); // the destructor closes and so unlocks
  FileStream reader(path, FileMode::Open, FileAccess::Read);
  FileStream second(path, FileMode::Open, FileAccess::Read, FileShare::ReadWrite);
  // Exclusion works the other way too: two readers can share the file, but a stream that wants it
  // alone is refused while they are open.
  EXPECT_THROW(FileStream(path, FileMode::Open, FileAccess::Read, FileShare::None), IOError);
}

} // namespace
} // namespace engine::io
