// The launcher's public helpers on LoadDll: bundle paths, the UI object from an offset bundle
// (built by content-build), and the text decryption with the settings' DES key.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/LoadDll.h"
#include "engine/assets/bundle_writer.h"
#include "engine/core/application.h"
#include "engine/core/culture.h"
#include "engine/core/errors.h"
#include "engine/core/scene.h"
#include "engine/hotupdate/build_constants.h"
#include "engine/io/base64.h"
#include "engine/io/bytes.h"
#include "engine/io/des.h"
#include "tests/Assets/Scripts/LauncherTestSupport.h"
#include "tools/content-build/key_file.h"
#include "tools/content-build/package_builder.h"

namespace {

namespace fs = std::filesystem;
using engine::hotupdate::BuildConstants;
using testing_support::ReadFile;
using testing_support::WriteFile;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kKey = "QWERTYUI";
constexpr const char* kIv = "ZXCVBNMA";

// A template whose root object is called `name`.
std::string Template(const std::string& name) {
  return R"({"root": {"name": ")" + name + R"("}})";
}

class LoadDllHelpersTest : public launcher_test::LauncherFixture {
protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    engine::Application::StreamingAssetsPath(StreamingFolder().string());
    UseSettings({{"desKey", kKey}, {"desIv", kIv}});
  }

  [[nodiscard]] fs::path StreamingFolder() const { return temp.Path() / "streaming"; }

  /// The start-up component on an inactive object, as the start scene holds it before the
  /// activator runs, made after the settings.
  std::shared_ptr<LoadDll> Loader() {
    auto object = engine::SceneObject::Create("Launcher");
    object->SetActive(false);
    return object->AddComponent<LoadDll>();
  }

  /// Offset bundle files made by content-build from the templates `files` (file name under
  /// "AssetBundles/" and the root object's name); answers the output folder.
  fs::path BuildOffsetBundles(const std::vector<std::pair<std::string, std::string>>& files,
                              const std::string& tag) {
    const auto content = temp.Path() / ("content-" + tag);
    WriteFile(content / "Assets/Config/notes.txt", "the build needs one package file");
    for (const auto& [file, root] : files) {
      WriteFile(content / "AssetBundles" / file, Template(root));
    }
    const auto keyFile = temp.Path() / ("key-" + tag);
    content_build::WriteKeyFiles(keyFile.string(), key);
    content_build::Options options;
    options.mode = content_build::Mode::Build;
    options.content = content.string();
    options.out = (temp.Path() / ("out-" + tag)).string();
    options.key = keyFile.string();
    content_build::BuildPackage(options);
    return temp.Path() / ("out-" + tag) / "AssetBundles";
  }

  /// Root objects of the scene named `name`.
  static int Count(const std::string& name) {
    int n = 0;
    for (const auto& object : engine::RootSceneObjects()) {
      n += object->Name() == name ? 1 : 0;
    }
    return n;
  }

  /// `plain` encrypted with the settings' key and IV, as Base64.
  static std::string Encrypt(const Bytes& plain) {
    return engine::io::Base64::Encode(
        engine::io::Des::EncryptCbc(engine::io::AsBytes(std::string_view(kKey)),
                                    engine::io::AsBytes(std::string_view(kIv)), plain));
  }
};

TEST_F(LoadDllHelpersTest, PathsPreferTheUpdatedCopyInThePersistentDataFolder) {
  const std::string data = DataFolder().string() + "/AssetBundles/";
  const std::string streaming = StreamingFolder().string() + "/AssetBundles/";
  EXPECT_EQ(LoadDll::GetAssetBundleUpdatePath("ui.assetbundle"), data + "ui.assetbundle");
  EXPECT_EQ(LoadDll::GetAssetBundlePath("ui.assetbundle"), streaming + "ui.assetbundle");
  EXPECT_EQ(LoadDll::GetAssetBundlePath(""), streaming) << "no check of the argument";

  struct Case {
    const char* name;
    bool inData;
    bool inStreaming;
    bool fromData;
  };
  const Case cases[] = {
      {"both", true, true, true},
      {"data only", true, false, true},
      {"streaming only", false, true, false},
      {"neither", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".assetbundle";
    if (c.inData) {
      WriteFile(data + file, "x");
    }
    if (c.inStreaming) {
      WriteFile(streaming + file, "x");
    }
    EXPECT_EQ(LoadDll::GetAssetBundleRealPath(file), (c.fromData ? data : streaming) + file);
  }
}

TEST_F(LoadDllHelpersTest, LoadsTheUIObjectFromTheOffsetBundleOfItsLowerCaseName) {
  const auto shipped = BuildOffsetBundles(
      {{"UIShop.prefab", "ShopFromStreaming"}, {"UIBag.prefab", "BagFromStreaming"}}, "shipped");
  const auto updated = BuildOffsetBundles({{"UIShop.prefab", "ShopFromData"}}, "updated");
  ASSERT_TRUE(fs::exists(shipped / "uishop.assetbundle"));
  EXPECT_EQ(ReadFile(shipped / "uishop.assetbundle").substr(0, BuildConstants::kOffsetBundleOffset),
            std::string(BuildConstants::kOffsetBundleOffset, '\0'));
  fs::create_directories(StreamingFolder() / "AssetBundles");
  fs::create_directories(DataFolder() / "AssetBundles");
  for (const char* file : {"uishop.assetbundle", "uibag.assetbundle"}) {
    fs::copy_file(shipped / file, StreamingFolder() / "AssetBundles" / file);
  }
  fs::copy_file(updated / "uishop.assetbundle", DataFolder() / "AssetBundles/uishop.assetbundle");

  auto loader = Loader();
  loader->LoadUIObjFromAbAssetBundle("UIShop");
  loader->LoadUIObjFromAbAssetBundle("uiBAG");
  EXPECT_EQ(Count("ShopFromData"), 1) << "the updated copy wins";
  EXPECT_EQ(Count("ShopFromStreaming"), 0);
  EXPECT_EQ(Count("BagFromStreaming"), 1);
  // The bundle is unloaded after each load, so the same file loads again.
  loader->LoadUIObjFromAbAssetBundle("UISHOP");
  EXPECT_EQ(Count("ShopFromData"), 2);

  // No file: nothing happens and nothing reaches the caller.
  EXPECT_NO_THROW(loader->LoadUIObjFromAbAssetBundle("UIMissing"));
  EXPECT_NO_THROW(loader->LoadFontAssetBundleByOldAb());
  const auto roots = engine::RootSceneObjects().size();
  EXPECT_NO_THROW(loader->LoadUIObjFromAbAssetBundle("UIMissing"));
  EXPECT_EQ(engine::RootSceneObjects().size(), roots);
}

TEST_F(LoadDllHelpersTest, TheNameIsLowerCasedByTheCurrentCulture) {
  // In a Turkish culture the capital I becomes a dotless i, in the file name and the asset name.
  engine::Culture::SetCurrent("tr-TR");
  const std::string lower = "\xC4\xB1"
                            "con"; // "ıcon"
  engine::assets::BundleWriter writer(lower);
  writer.AddObjectTemplate(lower, Template("TurkishIcon"));
  const auto bundle = writer.ToBytes();
  std::string file(BuildConstants::kOffsetBundleOffset, 'x'); // the bytes before are not read
  file.append(bundle.begin(), bundle.end());
  WriteFile(StreamingFolder() / "AssetBundles" / (lower + ".assetbundle"), file);
  WriteFile(StreamingFolder() / "AssetBundles/icon.assetbundle", file);

  auto loader = Loader();
  loader->LoadUIObjFromAbAssetBundle("ICON");
  EXPECT_EQ(Count("TurkishIcon"), 1);
}

TEST_F(LoadDllHelpersTest, ABundleWithoutTheObjectThrowsToTheCaller) {
  engine::assets::BundleWriter writer("wrong");
  writer.AddObjectTemplate("other", Template("Other"));
  const auto bundle = writer.ToBytes();
  std::string file(BuildConstants::kOffsetBundleOffset, '\0');
  file.append(bundle.begin(), bundle.end());
  WriteFile(StreamingFolder() / "AssetBundles/wrong.assetbundle", file);
  auto loader = Loader();
  EXPECT_THROW(loader->LoadUIObjFromAbAssetBundle("Wrong"), engine::NullReferenceError);
  EXPECT_EQ(Count("Other"), 0);
}

TEST_F(LoadDllHelpersTest, UnokmiDecryptsWithTheKeyAndIvOfTheSettings) {
  auto loader = Loader();
  const std::string text = "first-install 首包 ✓";
  EXPECT_EQ(loader->unokmi(Encrypt(Bytes(text.begin(), text.end()))), text);
  EXPECT_EQ(loader->unokmi(Encrypt({})), "");
  // Byte sequences that are not UTF-8 become U+FFFD, one per maximal bad sequence.
  EXPECT_EQ(loader->unokmi(Encrypt({'a', 0xFF, 0xE2, 0x82, 'b', 0xF0, 0x9F, 0x98})),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");

  // Other settings, another key: what decrypted before no longer does.
  UseSettings({{"desKey", "ASDFGHJK"}, {"desIv", kIv}});
  auto other = Loader();
  EXPECT_THROW((void)other->unokmi(Encrypt(Bytes(16, 'x'))), engine::CryptoError);
}

TEST_F(LoadDllHelpersTest, UnokmiRaisesErrorsForBadInput) {
  auto loader = Loader();
  const auto cipher =
      engine::io::Base64::Decode(Encrypt(Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
  ASSERT_EQ(cipher.size(), 16u);
  struct Case {
    const char* name;
    std::string input;
    bool format; // FormatError, else CryptoError
  };
  const Case cases[] = {
      {"not Base64", "this is not base64!", true},
      {"three bytes", "QUJD", false},
      {"missing Base64 padding", "QUI", true},
      {"a length that is not a multiple of 8",
       engine::io::Base64::Encode(Bytes(cipher.begin(), cipher.begin() + 12)), false},
      // The padding block dropped: the last block decrypts to "ABCDEFGH", which is no padding.
      {"bad padding", engine::io::Base64::Encode(Bytes(cipher.begin(), cipher.begin() + 8)), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.format) {
      EXPECT_THROW((void)loader->unokmi(c.input), engine::FormatError);
    } else {
      EXPECT_THROW((void)loader->unokmi(c.input), engine::CryptoError);
    }
  }

  // Without a key in the settings there is nothing to decrypt with.
  UseSettings({});
  auto keyless = Loader();
  EXPECT_THROW((void)keyless->unokmi(Encrypt(Bytes(8, 'x'))), engine::CryptoError);
}

} // namespace
