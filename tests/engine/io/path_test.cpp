/*
 * Pins down how Path splits, joins and resolves paths with forward slashes. The checks work on
 * text and need no files to exist; the current folder matters only where a relative path is made
 * absolute. One table drives the four splitting functions over the same inputs, so that their
 * answers for a path are checked side by side.
 */
#include "engine/io/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/errors.h"

namespace engine::io {
namespace {

struct PartsCase {
  const char* path;
  const char* folder;
  const char* fileName;
  const char* withoutExtension;
  const char* extension;
};

TEST(PathTest, SplitsFolderFileNameAndExtension) {
  // The last dot decides: c.tar.gz gives c.tar and .gz, .hidden is all extension, and a trailing
  // dot gives no extension yet is still cut from the name. The root is kept as the folder of /file
  // but has no folder itself.
  const PartsCase cases[] = {
      {"a/b/c.txt", "a/b", "c.txt", "c", ".txt"},
      {"/data/Game.zip", "/data", "Game.zip", "Game", ".zip"},
      {"c.tar.gz", "", "c.tar.gz", "c.tar", ".gz"},
      {"/file", "/", "file", "file", ""},
      {"/", "", "", "", ""},
      {"", "", "", "", ""},
      {"a/b/", "a/b", "", "", ""},
      {"a//b", "a", "b", "b", ""},
      {"dir.d/name", "dir.d", "name", "name", ""},
      {"x/.hidden", "x", ".hidden", "", ".hidden"},
      {"x/name.", "x", "name.", "name", ""},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Path::GetDirectoryName(c.path), c.folder);
    EXPECT_EQ(Path::GetFileName(c.path), c.fileName);
    EXPECT_EQ(Path::GetFileNameWithoutExtension(c.path), c.withoutExtension);
    EXPECT_EQ(Path::GetExtension(c.path), c.extension);
  }
}

TEST(PathTest, CombineInsertsOneSeparatorSkipsEmptyPartsAndRestartsAtARoot) {
  EXPECT_EQ(Path::Combine("a", "b"), "a/b");
  EXPECT_EQ(Path::Combine("a/", "b"), "a/b");
  EXPECT_EQ(Path::Combine("/data", "Game.zip"), "/data/Game.zip");
  EXPECT_EQ(Path::Combine("a", "b", "c", std::string("d.txt")), "a/b/c/d.txt");
  EXPECT_EQ(Path::Combine("", "b"), "b");
  EXPECT_EQ(Path::Combine("a", ""), "a");
  // A rooted part discards what came before it, so a is dropped and /b joins c.
  EXPECT_EQ(Path::Combine("a", "/b", "c"), "/b/c");
  EXPECT_EQ(Path::Combine("a", "b/c"), "a/b/c");
}

TEST(PathTest, FullPathIsAbsoluteAndResolvesDotsByText) {
  EXPECT_TRUE(Path::IsPathRooted("/a"));
  EXPECT_FALSE(Path::IsPathRooted("a/b"));
  EXPECT_FALSE(Path::IsPathRooted(""));
  EXPECT_EQ(Path::GetFullPath("/a/b/../c/./d"), "/a/c/d");
  // The parent of the root is the root: /a, then /, then / again, then /b.
  EXPECT_EQ(Path::GetFullPath("/a/../../b"), "/b");
  EXPECT_EQ(Path::GetFullPath("x"), (std::filesystem::current_path() / "x").string());
  EXPECT_THROW((void)Path::GetFullPath(""), ArgumentError);
}

} // namespace
} // namespace engine::io
