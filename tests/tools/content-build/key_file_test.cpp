#include "tools/content-build/key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/settings.h"
#include "tests/support/temp_dir.h"

namespace {

using content_build::ReadKeyFile;
using content_build::WriteKeyFiles;
using engine::assets::SigningKey;
using testing_support::TempDir;

unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(KeyFileTest, WritesAPrivateAndAPublicKeyThatReadBack) {
  TempDir dir;
  auto path = dir.File("signing.key");
  auto key = SigningKey::Generate();
  WriteKeyFiles(path, key);

  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(path + ".pub"), 0644u);
  EXPECT_EQ(testing_support::ReadFile(path), key.ToText() + "\n");
  auto publicText = testing_support::ReadFile(path + ".pub");
  EXPECT_EQ(publicText, key.PublicKeyText() + "\n");
  EXPECT_EQ(ReadKeyFile(path).PublicKey(), key.PublicKey());

  // The public key file's text is what the settings take.
  publicText.pop_back();
  auto settings =
      engine::Settings::Parse(R"({"packagePublicKey": ")" + publicText + R"("})", "test");
  EXPECT_EQ(settings.PackagePublicKey(), publicText);
}

TEST(KeyFileTest, NeverOverwritesAKeyAndLeavesNoHalfPair) {
  TempDir dir;
  auto key = SigningKey::Generate();
  auto existing = dir.File("a.key");
  testing_support::WriteFile(existing, "keep");
  EXPECT_THROW(WriteKeyFiles(existing, key), engine::IOError);
  EXPECT_EQ(testing_support::ReadFile(existing), "keep");
  EXPECT_FALSE(std::filesystem::exists(existing + ".pub"));

  // A public key in the way: the private key is not written either.
  auto blocked = dir.File("b.key");
  testing_support::WriteFile(blocked + ".pub", "keep");
  EXPECT_THROW(WriteKeyFiles(blocked, key), engine::IOError);
  EXPECT_FALSE(std::filesystem::exists(blocked));
  EXPECT_EQ(testing_support::ReadFile(blocked + ".pub"), "keep");
}

TEST(KeyFileTest, BadKeyFilesAreRefusedWithoutShowingTheirText) {
  TempDir dir;
  const std::string good = SigningKey::Generate().ToText();
  const std::string texts[] = {"", good.substr(1), good + "0", "zz" + good.substr(2),
                               "-----BEGIN PRIVATE KEY-----"};
  for (const auto& text : texts) {
    auto path = dir.File("bad.key");
    testing_support::WriteFile(path, text);
    try {
      (void)ReadKeyFile(path);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const engine::FormatError& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("is not a signing key"), std::string::npos) << message;
      if (text.size() > 8) {
        EXPECT_EQ(message.find(text.substr(2, 8)), std::string::npos) << message;
      }
    }
  }
  EXPECT_THROW((void)ReadKeyFile(dir.File("missing.key")), engine::FileNotFoundError);
  // Surrounding blanks and line breaks are fine.
  testing_support::WriteFile(dir.File("spaced.key"), "  " + good + "\r\n");
  EXPECT_EQ(ReadKeyFile(dir.File("spaced.key")).ToText(), good);
}

} // namespace
