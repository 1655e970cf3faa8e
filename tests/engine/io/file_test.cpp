/*
 * Runs the File helpers against real files, with a fresh temporary folder per test. Set-up and
 * results mostly go through the separate helpers WriteFile and ReadFile or through
 * std::filesystem, so that a matching mistake in File's own reading and writing would not cancel
 * out. Failures are checked by exception type and by the path named in the message, and a refused
 * move or delete must also leave the disk as it was.
 */
#include "engine/io/file.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// Expects `call` to throw E with `path` in its message.
template <typename E, typename F> void ExpectErrorNaming(F&& call, const std::string& path) {
  // An exception of a type other than E is not caught here, so it leaves the test body and
  // GoogleTest reports it as a failure. E has to be written out at the call, while F is deduced
  // from the lambda.
  try {
    call();
    ADD_FAILURE() << "no error for " << path;
  } catch (const E& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST(FileTest, ExistsAndLengthTellFilesFromFoldersAndMissingPaths) {
  TempDir dir;
  WriteFile(dir.File("f"), "12345");
  EXPECT_TRUE(File::Exists(dir.File("f")));
  EXPECT_FALSE(File::Exists(dir.Path().string()));
  EXPECT_FALSE(File::Exists(dir.File("missing")));
  EXPECT_FALSE(File::Exists(""));
  EXPECT_EQ(File::Length(dir.File("f")), 5);
  ExpectErrorNaming<FileNotFoundError>([&] { (void)File::Length(dir.File("missing")); },
                                       dir.File("missing"));
  ExpectErrorNaming<FileNotFoundError>([&] { (void)File::Length(dir.Path().string()); },
                                       dir.Path().string());
}

TEST(FileTest, WholeFileReadsAndWritesRoundTrip) {
  TempDir dir;
  const std::string path = dir.File("data");
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 100000; ++i) {
    // 31 is odd, so the values run through all 256 bytes before they repeat, zero and line-break
    // bytes included; i = 9 gives 279, stored as 23.
    bytes.push_back(static_cast<std::uint8_t>(i * 31));
  }
  File::WriteAllBytes(path, bytes);
  EXPECT_EQ(File::ReadAllBytes(path), bytes);

  File::WriteAllText(path, "short");
  EXPECT_EQ(ReadFile(path), "short") << "writing replaces the old content";
  File::AppendAllText(path, " and more\n");
  File::AppendAllText(dir.File("new.log"), "first\n");
  EXPECT_EQ(File::ReadAllText(path), "short and more\n");
  EXPECT_EQ(File::ReadAllText(dir.File("new.log")), "first\n");

  WriteFile(path, "\xEF\xBB\xBFtext \xE4\xBD\xA0");
  EXPECT_EQ(File::ReadAllText(path), "text \xE4\xBD\xA0") << "the byte-order mark is dropped";
  // Three mark bytes, five for "text " and three for the last character make 11.
  EXPECT_EQ(File::ReadAllBytes(path).size(), 11u) << "bytes keep it";

  File::WriteAllBytes(dir.File("empty"), {});
  EXPECT_TRUE(File::ReadAllBytes(dir.File("empty")).empty());
  ExpectErrorNaming<FileNotFoundError>([&] { (void)File::ReadAllText(dir.File("nope")); },
                                       dir.File("nope"));
}

TEST(FileTest, DeleteIgnoresMissingFilesAndRefusesFolders) {
  TempDir dir;
  WriteFile(dir.File("f"), "x");
  File::Delete(dir.File("f"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("f")));
  File::Delete(dir.File("f"));
  // Here the parent folders are missing too, and that must pass just as quietly.
  File::Delete(dir.File("no/folder/f"));
  std::filesystem::create_directory(dir.File("sub"));
  ExpectErrorNaming<IOError>([&] { File::Delete(dir.File("sub")); }, dir.File("sub"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub")));
}

TEST(FileTest, MoveRenamesAndReplacesOnlyWhenAsked) {
  TempDir dir;
  WriteFile(dir.File("a"), "A");
  WriteFile(dir.File("b"), "B");

  // Without the third argument an existing target is an error that names the target, not the
  // source.
  ExpectErrorNaming<IOError>([&] { File::Move(dir.File("a"), dir.File("b")); }, dir.File("b"));
  EXPECT_EQ(ReadFile(dir.File("a")), "A");
  EXPECT_EQ(ReadFile(dir.File("b")), "B");

  File::Move(dir.File("a"), dir.File("b"), true);
  EXPECT_FALSE(std::filesystem::exists(dir.File("a")));
  EXPECT_EQ(ReadFile(dir.File("b")), "A");

  File::Move(dir.File("b"), dir.File("c"));
  EXPECT_EQ(ReadFile(dir.File("c")), "A");

  ExpectErrorNaming<FileNotFoundError>([&] { File::Move(dir.File("gone"), dir.File("d")); },
                                       dir.File("gone"));
  // The source exists this time, so the error has to name the destination, whose folder is
  // missing.
  ExpectErrorNaming<FileNotFoundError>([&] { File::Move(dir.File("c"), dir.File("x/y")); },
                                       dir.File("x/y"));
  EXPECT_EQ(ReadFile(dir.File("c")), "A");
}

} // namespace
} // namespace engine::io
