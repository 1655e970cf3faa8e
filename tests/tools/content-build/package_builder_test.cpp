/*
 * Runs the content builder on a small content tree in a temporary folder and reads the results
 * back through the engine's own manifest, signature, bundle and zip readers. SetUp writes the
 * signing key and the good content; a test then takes BuildOptions, changes content or options
 * where it needs to, calls BuildPackage and inspects the output folder and the archive. Together
 * the tests pin down the written layout, repeatable builds, and the rule that a failed build
 * neither leaves partial output nor disturbs an earlier one.
 */
#include "tools/content-build/package_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/package_manifest.h"
#include "engine/assets/package_signature.h"
#include "engine/core/errors.h"
#include "engine/hotupdate/build_constants.h"
#include "engine/hotupdate/module_image.h"
#include "engine/io/bytes.h"
#include "engine/io/file.h"
#include "engine/io/file_stream.h"
#include "engine/io/sha256.h"
#include "engine/io/zip_reader.h"
#include "tests/support/temp_dir.h"
#include "tools/content-build/key_file.h"

namespace {

namespace fs = std::filesystem;
using content_build::BuildPackage;
using content_build::Options;
using engine::assets::AssetBundle;
using engine::assets::PackageFiles;
using engine::assets::PackageManifest;
using engine::assets::PackageSignature;
using engine::hotupdate::BuildConstants;
using testing_support::ReadFile;
using testing_support::WriteFile;
using Bytes = std::vector<std::uint8_t>;

const std::string kEntryTemplate = R"({"root": {"name": "LoadImportantFunc"}})";

// Encodes a real image that records `module` as its name. The builder compares that name with the
// file name less ".bytes", so good content must use the same name in both places.
std::string ImageText(const std::string& module) {
  auto bytes = engine::hotupdate::ModuleImage{module, {"List<int>"}}.Encode();
  return std::string(bytes.begin(), bytes.end());
}

// XORs each byte with one fixed key. XOR undoes itself, (b ^ k) ^ k being b, so this turns the
// stored bytes back into the plain bundle.
Bytes Descramble(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  for (auto& b : bytes) {
    b ^= BuildConstants::kBundleScrambleKey;
  }
  return bytes;
}

// The names of the files and folders directly in `folder`, sorted.
std::set<std::string> Names(const fs::path& folder) {
  // Directory iteration has no fixed order; the set makes the result comparable with a literal
  // list.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Fixture with its own temporary folder: content/ is the input, out/ and Game.zip are the output,
// and signing.key lies beside them. GoogleTest creates a new fixture object for each test, so no
// test sees another's files or key.
class PackageBuilderTest : public ::testing::Test {
public:
  // Public: the bad-input cases spoil the content through these.
  void SetUp() override {
    // Leaves signing.key and signing.key.pub; the rebuild test lists both among the files it
    // expects to find.
    content_build::WriteKeyFiles(KeyPath(), key);
    Put("Assets/Prefab/MustLoadByFix/LoadImportantFunc.prefab", kEntryTemplate);
    Put("Assets/Prefab/MustLoadByFix/Helper.prefab", R"({"root": {"name": "Helper"}})");
    Put("Assets/Hofix_DLL/AOTScript.dll.bytes", ImageText("AOTScript.dll"));
    Put("Assets/Hofix_DLL/Engine.Core.dll.bytes", ImageText("Engine.Core.dll"));
    // The first four bytes are the ELF magic number, which lets this stub pass as a code module.
    // Plain text in its place is one of the bad-input cases.
    Put("Assets/HotUpdatebytes/HotUpdate.dll.bytes", std::string{0x7F, 'E', 'L', 'F'} + "code");
    Put("Assets/Config/notes.txt", "hello");
    // Dot files must be skipped: the first test checks that the manifest has no asset for this
    // one.
    Put("Assets/Config/.hidden", "skipped");
    // Files under AssetBundles/ stay out of the package and go into offset bundles with lower-case
    // names, here shop.assetbundle.
    Put("AssetBundles/Shop.prefab", R"({"root": {"name": "Shop"}})");
  }

  // `location` is relative to the content folder, in the form the manifest uses. Putting an
  // existing location again replaces the file, which is how tests change or damage content.
  void Put(const std::string& location, const std::string& bytes) {
    WriteFile(dir.Path() / "content" / location, bytes);
  }
  [[nodiscard]] std::string KeyPath() const { return dir.File("signing.key"); }
  [[nodiscard]] fs::path Out() const { return dir.Path() / "out"; }
  // Returns a fresh, valid set on each call, so a test can change one field without affecting its
  // other builds. The platform keeps its default, which sends the output to out/PC.
  [[nodiscard]] Options BuildOptions() const {
    Options o;
    o.mode = content_build::Mode::Build;
    o.content = dir.File("content");
    o.out = Out().string();
    o.key = KeyPath();
    o.archive = dir.File("Game.zip");
    return o;
  }
  // Reads and checks the manifest of the build in `folder` against its signature.
  PackageManifest Manifest(const fs::path& folder) const {
    auto version = ReadFile(folder / PackageFiles::VersionFileName("DefaultPackage"));
    EXPECT_FALSE(version.empty());
    // The last byte of the version file is not part of the version and has to go before the
    // version is used in the two file names below.
    version.pop_back();
    auto json = ReadFile(folder / PackageFiles::ManifestFileName("DefaultPackage", version));
    auto signature = PackageSignature::ParseSignature(
        ReadFile(folder / PackageFiles::SignatureFileName("DefaultPackage", version)));
    EXPECT_TRUE(PackageSignature::Verify(key.PublicKey(), engine::io::AsBytes(json), signature));
    // Flipping one bit in the middle keeps the length unchanged, so verification can fail only
    // because the signature covers the manifest's content.
    auto tampered = json;
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_FALSE(
        PackageSignature::Verify(key.PublicKey(), engine::io::AsBytes(tampered), signature));
    return PackageManifest::Parse(json, "manifest");
  }

  testing_support::TempDir dir;
  // Held in memory so that Manifest() can verify with the public key without reading the key file,
  // which the "bad key" case overwrites.
  engine::assets::SigningKey key = engine::assets::SigningKey::Generate();
};

TEST_F(PackageBuilderTest, WritesASignedPackageOfScrambledBundlesOnePerFolder) {
  auto options = BuildOptions();
  // A platform other than the default shows that the option names the output folder.
  options.platform = "Android";
  auto report = BuildPackage(options);
  auto folder = Out() / "Android";
  EXPECT_EQ(report.platformFolder, folder.string());
  EXPECT_EQ(Names(Out()), (std::set<std::string>{"Android", "AssetBundles"}));

  auto manifest = Manifest(folder);
  EXPECT_EQ(manifest.PackageName(), "DefaultPackage");
  EXPECT_EQ(manifest.Version(), report.version);
  // The platform folder holds exactly the version file, the manifest, its signature and bundles.
  std::set<std::string> expected = {
      PackageFiles::VersionFileName("DefaultPackage"),
      PackageFiles::ManifestFileName("DefaultPackage", report.version),
      PackageFiles::SignatureFileName("DefaultPackage", report.version)};
  std::map<std::string, std::string> bundleOfFolder;
  for (const auto& b : manifest.Bundles()) {
    expected.insert(b.fileName);
  }
  // Comparing whole sets catches both a bundle that the manifest lists but the folder lacks and a
  // stray file that nothing accounts for.
  EXPECT_EQ(Names(folder), expected);

  // One bundle per folder of the content, named after the folder.
  std::map<std::string, std::string> expectedBundles = {
      {"Assets/Config/notes.txt", "assets_config"},
      {"Assets/Hofix_DLL/AOTScript.dll.bytes", "assets_hofix_dll"},
      {"Assets/Hofix_DLL/Engine.Core.dll.bytes", "assets_hofix_dll"},
      {"Assets/HotUpdatebytes/HotUpdate.dll.bytes", "assets_hotupdatebytes"},
      {"Assets/Prefab/MustLoadByFix/Helper.prefab", "assets_prefab_mustloadbyfix"},
      {"Assets/Prefab/MustLoadByFix/LoadImportantFunc.prefab", "assets_prefab_mustloadbyfix"},
  };
  // Equal counts plus a hit for each expected location leave no room for an extra asset, such as
  // the Shop template from AssetBundles/.
  ASSERT_EQ(manifest.Assets().size(), expectedBundles.size());
  // A bundle name is the folder path in lower case with slashes turned into underscores:
  // Assets/Prefab/MustLoadByFix gives assets_prefab_mustloadbyfix.
  for (const auto& [location, bundle] : expectedBundles) {
    const auto* asset = manifest.FindAsset(location);
    ASSERT_NE(asset, nullptr) << location;
    EXPECT_EQ(asset->bundle, bundle) << location;
  }
  // Six assets make four bundles, because the two module images share a folder and so do the two
  // prefabs.
  EXPECT_EQ(manifest.Bundles().size(), 4u);

  // Each bundle file matches the manifest and, descrambled, loads with its CRC and gives back the
  // content's assets at their locations.
  for (const auto& b : manifest.Bundles()) {
    auto stored = ReadFile(folder / b.fileName);
    // Size and SHA-256 in the manifest describe the scrambled bytes as stored, while the CRC is
    // checked against the descrambled bundle.
    EXPECT_EQ(stored.size(), b.size);
    EXPECT_EQ(engine::io::Sha256::HashHex(stored), b.sha256);
    auto bundle = AssetBundle::LoadFromMemory(Descramble(stored), b.crc);
    ASSERT_NE(bundle, nullptr) << b.fileName;
    EXPECT_EQ(bundle->Name(), b.name);
    // No CRC is passed here, so the refusal comes from the scrambled bytes and not from a mismatch
    // with the manifest's CRC.
    EXPECT_EQ(AssetBundle::LoadFromMemory(Bytes(stored.begin(), stored.end())), nullptr)
        << "a bundle file must not be readable without descrambling";
    for (const auto& asset : manifest.Assets()) {
      if (asset.bundle == b.name) {
        EXPECT_TRUE(bundle->Contains(asset.location)) << asset.location;
      }
    }
  }
  auto configBundle = manifest.FindBundle("assets_config");
  ASSERT_NE(configBundle, nullptr);
  auto config = AssetBundle::LoadFromMemory(Descramble(ReadFile(folder / configBundle->fileName)));
  auto notes = config->LoadAsset<engine::content::TextAsset>("Assets/Config/notes.txt");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->Text(), "hello");
  EXPECT_EQ(manifest.FindAsset("Assets/Prefab/MustLoadByFix/LoadImportantFunc.prefab")->type,
            engine::assets::AssetType::ObjectTemplate);
  EXPECT_EQ(manifest.FindAsset("Assets/Config/.hidden"), nullptr);
}

TEST_F(PackageBuilderTest, ArchiveHoldsTheCacheLayoutOfTheBuild) {
  auto report = BuildPackage(BuildOptions());
  EXPECT_EQ(report.archive, dir.File("Game.zip"));
  auto folder = Out() / "PC";
  auto manifest = Manifest(folder);
  // The layout pairs each file of the platform folder with its path in the cache. The archive must
  // hold exactly these entries in the same order, so both are walked with one index.
  auto layout = PackageFiles::CacheLayout(manifest);

  engine::io::ZipReader zip(
      std::make_unique<engine::io::FileStream>(report.archive, engine::io::FileMode::Open));
  ASSERT_EQ(zip.Count(), static_cast<std::int64_t>(layout.size()));
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const auto& entry = zip.Entry(static_cast<std::int64_t>(i));
    EXPECT_EQ(entry.name, layout[i].cachePath);
    auto stream = zip.OpenEntry(entry.index);
    std::string bytes;
    std::vector<std::uint8_t> buffer(4096);
    // A read may fill only part of the buffer, so just the first n bytes are appended; 0 marks the
    // end of the entry.
    while (auto n = stream->Read(buffer, 0, buffer.size())) {
      bytes.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(bytes, ReadFile(folder / layout[i].outputFile)) << entry.name;
  }
}

TEST_F(PackageBuilderTest, OffsetBundlesStartAtTheSharedOffsetUnscrambled) {
  auto report = BuildPackage(BuildOptions());
  auto path = (Out() / "AssetBundles" / "shop.assetbundle").string();
  EXPECT_EQ(report.offsetBundles, std::vector<std::string>{path});
  // Loading from the start of the file must fail; the bundle is readable only from the shared
  // offset. It needs no descrambling there, unlike the package's bundles.
  EXPECT_EQ(AssetBundle::LoadFromFile(path, 0, 0), nullptr);
  auto bundle = AssetBundle::LoadFromFile(path, 0, BuildConstants::kOffsetBundleOffset);
  ASSERT_NE(bundle, nullptr);
  // The asset is asked for by its bare lower-case name, not by a content location as in the
  // package's bundles.
  EXPECT_NE(bundle->LoadAsset<engine::content::ObjectTemplate>("shop"), nullptr);
}

TEST_F(PackageBuilderTest, SameContentGivesTheSameVersionAndARebuildReplacesTheOutput) {
  // No version is set, so the builder picks one itself. Equal versions for both builds mean that
  // unchanged content must not get a new one.
  auto first = BuildPackage(BuildOptions());
  auto firstArchive = ReadFile(dir.File("Game.zip"));
  auto again = BuildPackage(BuildOptions());
  EXPECT_EQ(again.version, first.version);
  EXPECT_EQ(again.bundles, first.bundles);
  // Comparing the archives byte for byte also covers entry order and headers, not just the
  // unpacked files.
  EXPECT_EQ(ReadFile(dir.File("Game.zip")), firstArchive);

  Put("Assets/Config/notes.txt", "changed");
  auto options = BuildOptions();
  options.version = "2.0";
  auto changed = BuildPackage(options);
  EXPECT_EQ(changed.version, "2.0");
  EXPECT_EQ(Manifest(Out() / "PC").Version(), "2.0");
  // Nothing of the earlier build stays: its manifest and changed bundle are gone.
  EXPECT_FALSE(
      fs::exists(Out() / "PC" / PackageFiles::ManifestFileName("DefaultPackage", first.version)));
  // The 3 are the version file, the manifest and its signature; the others are one file per
  // bundle.
  EXPECT_EQ(Names(Out() / "PC").size(), 3 + changed.bundles.size());
  // No temporary folders are left beside the output.
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"Game.zip", "content", "out", "signing.key",
                                                      "signing.key.pub"}));
}

TEST_F(PackageBuilderTest, BadInputGivesAClearErrorAndLeavesNoOutput) {
  struct Case {
    const char* what;
    // Runs after the options are made and before the build, so a case can damage the content, the
    // key file or the options themselves.
    std::function<void(PackageBuilderTest&, Options&)> spoil;
    const char* message;
  };
  // Two cases turn on letter case: Assets/config/notes.txt clashes with Assets/Config/notes.txt as
  // a location, and shop.txt maps to the same offset bundle as Shop.prefab. The first needs a
  // case-sensitive file system, which keeps both files.
  const Case cases[] = {
      {"missing content folder", [](PackageBuilderTest&, Options& o) { o.content += "-missing"; },
       "does not exist"},
      {"no package files",
       [](PackageBuilderTest& t, Options& o) {
         // Offset bundles alone do not make a package: the only file in this folder lies under
         // AssetBundles/.
         o.content = t.dir.File("empty");
         WriteFile(t.dir.Path() / "empty" / "AssetBundles" / "A.prefab", kEntryTemplate);
       },
       "has no files under Assets/"},
      {"file outside Assets", [](PackageBuilderTest& t, Options&) { t.Put("Other/x.txt", "x"); },
       "Other/x.txt: content files belong under Assets/"},
      {"unreadable file",
       [](PackageBuilderTest& t, Options&) {
         // A link to a missing target shows up in the folder listing but cannot be opened.
         fs::create_symlink("nowhere", t.dir.Path() / "content" / "Assets" / "gone.txt");
       },
       "Assets/gone.txt: cannot be read"},
      {"duplicate location",
       [](PackageBuilderTest& t, Options&) { t.Put("Assets/config/notes.txt", "again"); },
       "the same location as"},
      {"bad template", [](PackageBuilderTest& t, Options&) { t.Put("Assets/Bad.prefab", "{"); },
       "Assets/Bad.prefab: not an object template"},
      {"damaged module image",
       [](PackageBuilderTest& t, Options&) { t.Put("Assets/Hofix_DLL/AOTScript.dll.bytes", "x"); },
       "Assets/Hofix_DLL/AOTScript.dll.bytes: not a module image"},
      {"module image of another module",
       [](PackageBuilderTest& t, Options&) {
         t.Put("Assets/Hofix_DLL/System.dll.bytes", ImageText("mscore.dll"));
       },
       "the image is of module 'mscore.dll', not 'System.dll'"},
      {"hot-update module not a library",
       [](PackageBuilderTest& t, Options&) {
         t.Put("Assets/HotUpdatebytes/HotUpdate.dll.bytes", "text");
       },
       "not a code module"},
      {"two offset bundles of one name",
       [](PackageBuilderTest& t, Options&) { t.Put("AssetBundles/shop.txt", "x"); },
       "goes into the same offset bundle"},
      {"missing key", [](PackageBuilderTest&, Options& o) { o.key += ".missing"; }, "signing.key"},
      {"bad key", [](PackageBuilderTest& t, Options&) { WriteFile(t.KeyPath(), "not a key"); },
       "is not a signing key"},
      {"output folder's parent missing",
       [](PackageBuilderTest& t, Options& o) { o.out = t.dir.File("no/such/out"); },
       "does not exist"},
  };
  for (const auto& c : cases) {
    testing_support::TempDir scratch;
    // Each case starts from the good content in a fresh copy.
    fs::remove_all(Out());
    // Output from an earlier case would make the checks for absent output below fail for the wrong
    // reason.
    fs::remove(dir.Path() / "Game.zip");
    auto content = dir.Path() / "content";
    // Copied before the case spoils anything, so the dangling link and other bad files never reach
    // the saved copy.
    fs::copy(content, scratch.Path() / "content", fs::copy_options::recursive);
    // The key file lies outside content/ and therefore has to be saved separately.
    auto keyText = ReadFile(KeyPath());
    auto options = BuildOptions();
    c.spoil(*this, options);
    try {
      (void)BuildPackage(options);
      ADD_FAILURE() << c.what << ": built";
    } catch (const engine::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists(Out())) << c.what;
    EXPECT_FALSE(fs::exists(dir.Path() / "Game.zip")) << c.what;
    // Goes by name: an entry containing "content-build" counts as a temporary folder the failed
    // build left beside its output.
    for (const auto& name : Names(dir.Path())) {
      EXPECT_EQ(name.find("content-build"), std::string::npos) << c.what << ": left " << name;
    }
    // Back to the good content and key for the next case.
    fs::remove_all(content);
    fs::remove_all(dir.Path() / "empty");
    // The old folder has to be gone first. Without an overwrite option fs::copy reports existing
    // files as errors, and files that a case added, such as Other/x.txt, would stay for the next
    // one.
    fs::copy(scratch.Path() / "content", content, fs::copy_options::recursive);
    WriteFile(KeyPath(), keyText);
  }
}

TEST_F(PackageBuilderTest, AFailedBuildKeepsTheEarlierOutput) {
  auto good = BuildPackage(BuildOptions());
  auto before = Names(Out() / "PC");
  auto archive = ReadFile(dir.File("Game.zip"));
  // Valid JSON, but a list where a template needs an object, so the build fails on the content
  // while its options still point at the earlier output.
  Put("Assets/Bad.prefab", "[]");
  EXPECT_THROW((void)BuildPackage(BuildOptions()), engine::FormatError);
  EXPECT_EQ(Names(Out() / "PC"), before);
  EXPECT_EQ(ReadFile(dir.File("Game.zip")), archive);
  // Manifest() also verifies the signature, so this shows that the earlier manifest is intact and
  // not merely present by name.
  EXPECT_EQ(Manifest(Out() / "PC").Version(), good.version);
}

} // namespace
