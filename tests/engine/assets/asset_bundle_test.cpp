/*
 * Builds bundles in memory with BundleWriter and loads them back from memory, files and streams,
 * at once or through requests that finish in a later frame. A load that fails gives a null bundle,
 * whereas bad input to the writer throws. Each loaded asset is found by name and kind, is created
 * once per bundle, and stays usable after the bundle is unloaded. Stream tests read files
 * scrambled with XOR through a stream that undoes it, so they also cover reading through a
 * caller's own stream class. Async requests need Player::Step to complete.
 */
#include "engine/assets/asset_bundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/bundle_format.h"
#include "engine/assets/bundle_writer.h"
#include "engine/content/object_template.h"
#include "engine/content/text_asset.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/io/bytes.h"
#include "engine/io/file_stream.h"
#include "tests/engine/assets/test_package.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::assets::AssetBundle;
using engine::assets::AssetType;
using engine::assets::BundleWriter;
using engine::content::ObjectTemplate;
using engine::content::TextAsset;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Makes a repeatable pattern that includes zero bytes and bytes above 127, which would expose text
// handling that stops at a terminator. Index 0 gives 7, index 8 gives 255, and index 9 gives 286,
// cut to 30. As 31 is odd, each of the 256 byte values occurs once before the pattern repeats.
std::string BinaryText(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  }
  return text;
}

// A bundle with a template, a binary text asset of 5000 bytes and an empty text asset.
std::vector<std::uint8_t> SampleBundle() {
  // The order of the adds matters: asset names are listed in this order, and the damage test works
  // out where the data begins from the sizes of these assets.
  BundleWriter writer("sample");
  writer.AddObjectTemplate("Assets/Prefab/Dialog.prefab", assets_test::TemplateJson("Dialog"));
  writer.AddTextAsset("Assets/Data/blob.bytes", BinaryText(5000));
  writer.AddTextAsset("Assets/Data/empty.txt", std::string());
  return writer.ToBytes();
}

class AssetBundleTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
  }
  void TearDown() override { engine::Logger::Reset(); }

  // Writes `bytes` after `offset` filler bytes, scrambled when `scramble` is set.
  std::string WriteBundleFile(const std::vector<std::uint8_t>& bytes, std::size_t offset = 0,
                              bool scramble = false) {
    std::vector<std::uint8_t> file(offset, 0xEE);
    file.insert(file.end(), bytes.begin(), bytes.end());
    if (scramble) {
      // The filler is scrambled together with the bundle, so the whole file reads back through one
      // XorStream.
      engine::assets::XorBytes(file, assets_test::kKey);
    }
    // The counter gives each file its own name, bundle1.bin then bundle2.bin, so a test can write
    // several without overwriting an earlier one.
    const std::string path = temp.File("bundle" + std::to_string(++files) + ".bin");
    testing_support::WriteFile(path, std::string(file.begin(), file.end()));
    return path;
  }

  // Owns the directory that the bundle files are written to, so paths from WriteBundleFile are
  // meant for use within the test.
  testing_support::TempDir temp;
  engine::Player player;
  int files = 0;
};

TEST_F(AssetBundleTest, LoadsEveryAssetByNameAndKind) {
  auto bundle = AssetBundle::LoadFromMemory(SampleBundle());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->Name(), "sample");
  EXPECT_EQ(bundle->GetAllAssetNames(),
            (std::vector<std::string>{"Assets/Prefab/Dialog.prefab", "Assets/Data/blob.bytes",
                                      "Assets/Data/empty.txt"}));
  EXPECT_EQ(bundle->TypeOf("Assets/Prefab/Dialog.prefab"), AssetType::ObjectTemplate);

  auto blob = bundle->LoadAsset<TextAsset>("Assets/Data/blob.bytes");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->Bytes(), Bytes(BinaryText(5000)));
  // An asset's name is its full path in the bundle, while the object instantiated from the
  // template below is named by the template's own content.
  EXPECT_EQ(blob->Name(), "Assets/Data/blob.bytes");
  // Compares pointers: the second load returns the same object, not an equal copy.
  EXPECT_EQ(bundle->LoadAsset<TextAsset>("Assets/Data/blob.bytes"), blob) << "loaded once";
  // An empty asset is a real object with no bytes, distinct from the null that a missing name
  // gives.
  ASSERT_TRUE(bundle->LoadAsset<TextAsset>("Assets/Data/empty.txt"));
  EXPECT_TRUE(bundle->LoadAsset<TextAsset>("Assets/Data/empty.txt")->Bytes().empty());

  auto dialog = bundle->LoadAsset<ObjectTemplate>("Assets/Prefab/Dialog.prefab");
  ASSERT_TRUE(dialog);
  auto copy = dialog->Instantiate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Name(), "Dialog");

  // A kind that differs, or a name that is not there, gives nothing.
  EXPECT_FALSE(bundle->LoadAsset<TextAsset>("Assets/Prefab/Dialog.prefab"));
  EXPECT_FALSE(bundle->LoadAsset<ObjectTemplate>("Assets/Data/blob.bytes"));
  EXPECT_FALSE(bundle->LoadAsset<engine::content::Asset>("Assets/Data/missing.txt"));
  // Any accepts whatever kind is stored under the name and returns the object already loaded.
  EXPECT_EQ(bundle->LoadAsset("Assets/Data/blob.bytes", AssetType::Any), blob);
}

TEST_F(AssetBundleTest, LoadsFromAFileAtAnOffsetWithItsCrc) {
  const auto bytes = SampleBundle();
  const std::uint32_t crc = engine::assets::detail::Crc32(bytes);
  struct Case {
    std::size_t offset;
    std::uint64_t loadOffset;
    std::uint32_t crc;
    bool loads;
  };
  // A CRC of 0 turns the check off, which is why the first case loads without one, and crc ^ 1
  // differs by a single bit and fails. The load offset must hit the first byte of the bundle: with
  // 128 filler bytes, 0 and even 127 fail, and there is no search for the start.
  const Case cases[] = {
      {0, 0, 0, true},        {0, 0, crc, true},  {128, 128, crc, true}, {128, 128, 0, true},
      {0, 0, crc ^ 1, false}, {128, 0, 0, false}, {128, 127, 0, false},  {0, 1u << 20, 0, false},
  };
  for (const auto& c : cases) {
    const std::string path = WriteBundleFile(bytes, c.offset);
    auto bundle = AssetBundle::LoadFromFile(path, c.crc, c.loadOffset);
    EXPECT_EQ(bundle != nullptr, c.loads)
        << "offset " << c.offset << " loaded at " << c.loadOffset << " crc " << c.crc;
  }
  // Bytes after the bundle are someone else's business.
  auto padded = bytes;
  padded.resize(bytes.size() + 100, 0x11);
  // The CRC still matches with 100 extra bytes in the file, so it covers the bundle's own length
  // and not the file's.
  EXPECT_TRUE(AssetBundle::LoadFromFile(WriteBundleFile(padded), crc));
  EXPECT_FALSE(AssetBundle::LoadFromFile(temp.File("missing.bundle")));
}

TEST_F(AssetBundleTest, DamagedBundlesGiveNoBundle) {
  const auto good = SampleBundle();
  // The asset data sits at the end of the bundle: the template text, then 5000 bytes, then nothing
  // for the empty asset. Taking those sizes off the total gives the first data byte. This holds as
  // long as the writer stores the template text unchanged and adds no padding.
  const std::size_t dataStart =
      good.size() - 5000 - std::string(assets_test::TemplateJson("Dialog")).size();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Works on a copy, so good stays intact for the next case. XOR with 0x40 changes one bit, which
  // means the byte always differs.
  auto flipped = [&](std::size_t at) {
    auto b = good;
    b[at] ^= 0x40;
    return b;
  };
  cases.push_back({"empty", {}});
  // The cut lengths and byte positions in these cases follow the bundle layout, so a change to the
  // header or table means choosing them again.
  cases.push_back({"header only", {good.begin(), good.begin() + 32}});
  cases.push_back({"cut in the table", {good.begin(), good.begin() + 60}});
  cases.push_back({"cut in the data", {good.begin(), good.end() - 1}});
  // Long enough not to be refused just for being short, so the content itself has to be recognised
  // as wrong.
  cases.push_back({"not a bundle", Bytes(std::string(200, 'x'))});
  cases.push_back({"magic", flipped(0)});
  cases.push_back({"version", flipped(4)});
  cases.push_back({"size", flipped(9)});
  cases.push_back({"table byte", flipped(40)});
  cases.push_back({"first data byte", flipped(dataStart)});
  cases.push_back({"last data byte", flipped(good.size() - 1)});
  for (const auto& c : cases) {
    // No CRC is supplied on any of the three load paths. Even a single changed data byte must
    // therefore be noticed by checks stored within the bundle.
    EXPECT_FALSE(AssetBundle::LoadFromMemory(c.bytes)) << c.what;
    const std::string path = WriteBundleFile(c.bytes, 0, true);
    assets_test::XorStream stream(path);
    EXPECT_FALSE(AssetBundle::LoadFromStream(stream, 0, 1024)) << c.what;
    EXPECT_FALSE(AssetBundle::LoadFromFile(WriteBundleFile(c.bytes))) << c.what;
  }
}

TEST_F(AssetBundleTest, StreamLoadsReadInBlocksOfTheBufferSize) {
  const auto bytes = SampleBundle();
  const std::uint32_t crc = engine::assets::detail::Crc32(bytes);
  const std::string path = WriteBundleFile(bytes, 0, true);
  // One byte is the smallest block, 7 tends to split fields across reads, and 1048576 is meant to
  // exceed the whole bundle.
  for (std::uint32_t block : {1u, 7u, 1024u, 1u << 20}) {
    // Declared before the stream, which is given its address and so must not outlive it.
    std::vector<std::size_t> reads;
    assets_test::XorStream stream(path, &reads);
    auto bundle = AssetBundle::LoadFromStream(stream, crc, block);
    ASSERT_TRUE(bundle) << "block " << block;
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("Assets/Data/blob.bytes")->Bytes(),
              Bytes(BinaryText(5000)));
    // Without this, a stream that recorded nothing would let the loop below pass without checking
    // anything.
    ASSERT_FALSE(reads.empty());
    // These are the sizes requested, not received, so the last read near the end of the data is
    // not shortened either.
    for (std::size_t n : reads) {
      EXPECT_EQ(n, block) << "every read asks for exactly the buffer size";
    }
    EXPECT_TRUE(stream.IsOpen()) << "the caller closes the stream";
  }
  // A wrong CRC, and a stream that fails, give nothing.
  assets_test::XorStream mismatch(path);
  EXPECT_FALSE(AssetBundle::LoadFromStream(mismatch, crc + 1, 1024));
  assets_test::XorStream closed(path);
  closed.Close();
  // A closed stream gives a null bundle; the failure does not reach the caller as an exception.
  EXPECT_FALSE(AssetBundle::LoadFromStream(closed, 0, 1024));
  // The bundle starts at the stream's position.
  assets_test::XorStream offset(WriteBundleFile(bytes, 77, true));
  // LoadFromStream has no offset parameter, so the caller skips the 77 filler bytes by seeking
  // first.
  offset.Seek(77, engine::io::SeekOrigin::Begin);
  EXPECT_TRUE(AssetBundle::LoadFromStream(offset, crc, 1024));
}

TEST_F(AssetBundleTest, AsyncLoadsCompleteInALaterFrame) {
  const auto bytes = SampleBundle();
  const std::uint32_t crc = engine::assets::detail::Crc32(bytes);
  const std::string plain = WriteBundleFile(bytes, 16);
  const std::string scrambled = WriteBundleFile(bytes, 0, true);
  struct Case {
    const char* what;
    // Kept as a function so that each load begins in the loop, right before the step that
    // completes it, and not while the table is built.
    std::function<std::shared_ptr<engine::assets::AssetBundleCreateRequest>()> load;
    bool loads;
  };
  const Case cases[] = {
      {"file", [&] { return AssetBundle::LoadFromFileAsync(plain, crc, 16); }, true},
      {"file, crc mismatch", [&] { return AssetBundle::LoadFromFileAsync(plain, ~crc, 16); },
       false},
      {"missing file", [&] { return AssetBundle::LoadFromFileAsync(temp.File("none")); }, false},
      {"stream",
       [&] {
         // The stream is read during the call: it may go before the request completes.
         assets_test::XorStream stream(scrambled);
         return AssetBundle::LoadFromStreamAsync(stream, crc, 1024);
       },
       true},
      {"stream, crc mismatch",
       [&] {
         assets_test::XorStream stream(scrambled);
         return AssetBundle::LoadFromStreamAsync(stream, crc ^ 8, 1024);
       },
       false},
  };
  for (const auto& c : cases) {
    auto request = c.load();
    // Failed loads are not reported early: even a missing file returns a request that is still
    // pending until the next step.
    EXPECT_FALSE(request->IsDone()) << c.what;
    bool called = false;
    // Registered before the step, so the callback is seen to run as part of completion.
    request->OnCompleted([&] { called = true; });
    player.Step();
    EXPECT_TRUE(request->IsDone()) << c.what;
    EXPECT_TRUE(called) << c.what;
    EXPECT_EQ(request->Bundle() != nullptr, c.loads) << c.what;
    // Bundle and error exclude each other: a success has an empty error, and a failure has no
    // bundle but says why.
    EXPECT_EQ(request->Error().empty(), c.loads) << c.what << ": " << request->Error();
  }
}

TEST_F(AssetBundleTest, UnloadKeepsTheObjectsAlreadyLoaded) {
  for (bool unloadAll : {false, true}) {
    auto bundle = AssetBundle::LoadFromMemory(SampleBundle());
    ASSERT_TRUE(bundle);
    auto blob = bundle->LoadAsset<TextAsset>("Assets/Data/blob.bytes");
    auto dialog = bundle->LoadAsset<ObjectTemplate>("Assets/Prefab/Dialog.prefab");
    bundle->Unload(unloadAll);
    // Unloading twice is allowed, and the second call changes nothing checked below.
    bundle->Unload(unloadAll);
    EXPECT_TRUE(bundle->IsUnloaded());
    EXPECT_FALSE(bundle->Contains("Assets/Data/blob.bytes"));
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("Assets/Data/blob.bytes"));
    EXPECT_TRUE(bundle->GetAllAssetNames().empty());
    // The loaded asset holds its own data, so it survives with either value of unloadAll.
    EXPECT_EQ(blob->Bytes(), Bytes(BinaryText(5000)));
    // The template can still create new objects, which shows that it does not go back to the
    // bundle for its content.
    EXPECT_EQ(dialog->Instantiate()->Name(), "Dialog");
  }
}

TEST_F(AssetBundleTest, WriterRefusesBadInput) {
  BundleWriter writer("b");
  writer.AddTextAsset("a", std::string("x"));
  // Names must be unique within a bundle; the first entry is kept and the second refused.
  EXPECT_THROW(writer.AddTextAsset("a", std::string("y")), engine::ArgumentError);
  EXPECT_THROW(writer.AddTextAsset("", std::string("y")), engine::ArgumentError);
  EXPECT_THROW(writer.AddTextAsset(std::string(70000, 'n'), std::string("y")),
               engine::ArgumentError);
  // Templates are parsed when they are added, so a broken one is found while building and not at
  // load time.
  EXPECT_THROW(writer.AddObjectTemplate("t", "{not json"), engine::FormatError);
  // Valid JSON is not enough: a template without any object is refused too.
  EXPECT_THROW(writer.AddObjectTemplate("t", R"({"objects": []})"), engine::FormatError);
  EXPECT_THROW(BundleWriter(""), engine::ArgumentError);
  // The refused adds leave nothing behind, so the writer still holds just the first "a".
  EXPECT_EQ(writer.Entries().size(), 1u);
  // An empty bundle is a bundle.
  auto empty = AssetBundle::LoadFromMemory(BundleWriter("empty").ToBytes());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->GetAllAssetNames().empty());
}

} // namespace
