/*
 * Checks the folders FileTool derives from the application's data folder, its null result for
 * textures, and how it turns a file's bytes into text. The decoding cases are written to a
 * temporary folder and read back through LoadTextAsset, one encoding after the other, and are
 * compared with the same UTF-8 text.
 */
#include "Assets/Scripts/AOTScript/Common/FileTool.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FileToolTest, FoldersComeFromTheDataFolder) {
  const std::string before = engine::Application::DataPath();
  // Set before the tool is created, because its root paths are built from this folder.
  engine::Application::DataPath("/games/app");
  FileTool tool;
  EXPECT_EQ(tool.charRootPath, "/games/app/Texture/Charactor/");
  EXPECT_EQ(tool.charFxRootPath, "/games/app/CharFx/");
  EXPECT_EQ(tool.LoadTexture("hero"), nullptr);
  EXPECT_EQ(tool.LoadTexture(""), nullptr);

  const auto shared = FileTool::Instance();
  EXPECT_EQ(FileTool::Instance(), shared);
  EXPECT_EQ(shared->charFxRootPath, "/games/app/CharFx/");
  // Destroyed so that a later user of Instance() does not get paths under this test's folder.
  FileTool::DestroyInstance();
  engine::Application::DataPath(before);
}

TEST(FileToolTest, TextAssetsDecodeByByteOrderMark) {
  // Holds a two-byte and a four-byte UTF-8 sequence; in UTF-16 the latter takes a surrogate pair.
  const std::string expected = "h\xC3\xA9llo \xF0\x9F\x98\x80\n";
  const struct {
    const char* name;
    // Cases with zero bytes inside pass an explicit length, since a plain literal would end at the
    // first zero.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain.txt", expected, expected},
      {"utf8bom.txt", "\xEF\xBB\xBF" + expected, expected},
      {"utf16le.txt",
       std::string("\xFF\xFE"
                   "h\0\xE9\0l\0l\0o\0 \0\x3D\xD8\x00\xDE\n\0",
                   20),
       expected},
      {"utf16be.txt", std::string("\xFE\xFF\0h\0\xE9\0l\0l\0o\0 \xD8\x3D\xDE\x00\0\n", 20),
       expected},
      {"utf32le.txt",
       std::string(
           "\xFF\xFE\0\0h\0\0\0\xE9\0\0\0l\0\0\0l\0\0\0o\0\0\0 \0\0\0\x00\xF6\x01\0\n\0\0\0", 36),
       expected},
      {"utf32be.txt",
       std::string(
           "\0\0\xFE\xFF\0\0\0h\0\0\0\xE9\0\0\0l\0\0\0l\0\0\0o\0\0\0 \0\x01\xF6\x00\0\0\0\n", 36),
       expected},
      // Each bad stretch reads as one U+FFFD; a lone surrogate and an odd last byte too.
      {"bad.txt",
       "a\xFF"
       "b\xE2\x82"
       "c\xED\xA0\x80",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bad16.txt", std::string("\xFF\xFE\x00\xD8z\0!", 7), "\xEF\xBF\xBDz\xEF\xBF\xBD"},
      {"empty.txt", "", ""},
  };
  testing_support::TempDir dir;
  FileTool tool;
  for (const auto& c : cases) {
    // The subfolder shows that the asset's name is the last part of the path, extension included.
    const std::string path = dir.File(std::string("sub/") + c.name);
    testing_support::WriteFile(path, c.bytes);
    const auto asset = tool.LoadTextAsset(path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->Name(), c.name);
    EXPECT_EQ(asset->Text(), c.text) << c.name;
  }
}

TEST(FileToolTest, AMissingFileRaisesTheFileError) {
  testing_support::TempDir dir;
  FileTool tool;
  // Unlike LoadTexture, which returns null, a missing text file raises an error.
  EXPECT_THROW(static_cast<void>(tool.LoadTextAsset(dir.File("missing.txt"))),
               engine::FileNotFoundError);
}

} // namespace
