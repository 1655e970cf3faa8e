/*
 * Checks that creating a folder also creates its missing parents, may be repeated, and fails with
 * the path in the message when a file is in the way. Exists is true for folders only.
 */
#include "engine/io/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/errors.h"
#include "tests/support/temp_dir.h"

namespace engine::io {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(DirectoryTest, CreatesMissingParentsAndAcceptsAnExistingFolder) {
  TempDir dir;
  const std::string nested = dir.File("a/b/c");
  EXPECT_FALSE(Directory::Exists(nested));
  Directory::CreateDirectory(nested);
  EXPECT_TRUE(Directory::Exists(nested));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("a/b")));
  Directory::CreateDirectory(nested);
  // A trailing slash names the same folder and is accepted too.
  Directory::CreateDirectory(dir.File("a/b/c/"));
  EXPECT_TRUE(Directory::Exists(dir.Path().string()));
  // An empty path is simply absent for Exists, whereas CreateDirectory rejects it as an argument
  // error.
  EXPECT_FALSE(Directory::Exists(""));
}

TEST(DirectoryTest, AFileInTheWayIsAnErrorNamingThePath) {
  TempDir dir;
  WriteFile(dir.File("file"), "x");
  EXPECT_FALSE(Directory::Exists(dir.File("file")));
  // The file blocks both its own path and any folder below it.
  for (const std::string& path : {dir.File("file"), dir.File("file/sub")}) {
    try {
      Directory::CreateDirectory(path);
      ADD_FAILURE() << "created " << path;
    } catch (const IOError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(Directory::CreateDirectory(""), ArgumentError);
}

} // namespace
} // namespace engine::io
