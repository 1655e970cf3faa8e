#pragma once

// Shared pieces of the asset tests: a scrambled package on disk, the services a launcher would
// give the package manager, and a fixture with a player, folders and a server on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/bundle_writer.h"
#include "engine/assets/package_manager.h"
#include "engine/assets/package_services.h"
#include "engine/assets/package_writer.h"
#include "engine/assets/scramble.h"
#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/io/file_stream.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace assets_test {

/// The one-byte key the test packages are scrambled with.
inline constexpr std::uint8_t kKey = 0x5A;
inline constexpr const char* kPackage = "DefaultPackage";
inline constexpr const char* kEntry = "Assets/Prefab/MustLoadByFix/LoadImportantFunc.prefab";
inline constexpr const char* kModule = "Assets/HotUpdatebytes/HotUpdate.dll.bytes";

/// A template document with one object.
inline std::string TemplateJson(const std::string& name) {
  return R"({"root": {"name": ")" + name + R"(", "components": []}})";
}

/// A file stream whose block read descrambles, as the launcher's bundle stream does; it records
/// the size of every read asked for.
class XorStream : public engine::io::FileStream {
public:
  XorStream(std::string path, std::vector<std::size_t>* reads = nullptr, int* closes = nullptr)
      : FileStream(std::move(path), engine::io::FileMode::Open, engine::io::FileAccess::Read,
                   engine::io::FileShare::Read),
        reads_(reads), closes_(closes) {}
  void Close() override {
    if (closes_ != nullptr && IsOpen()) {
      ++*closes_;
    }
    FileStream::Close();
  }
  std::size_t Read(std::span<std::uint8_t> buffer, std::size_t offset, std::size_t count) override {
    if (reads_ != nullptr) {
      reads_->push_back(count);
    }
    const std::size_t n = FileStream::Read(buffer, offset, count);
    engine::assets::XorBytes(buffer.subspan(offset, n), kKey);
    return n;
  }

private:
  std::vector<std::size_t>* reads_;
  int* closes_;
};

/// The decryption service of the tests: opens each bundle through a `XorStream` and loads it
/// with a read buffer of 1024 bytes; raw files are not supported. Counts its loads.
class XorDecryption : public engine::assets::IDecryptionServices {
public:
  static constexpr std::uint32_t kReadBufferSize = 1024;

  engine::assets::DecryptResult
  LoadAssetBundle(const engine::assets::DecryptFileInfo& info) override {
    ++loads;
    lastInfo = info;
    engine::assets::DecryptResult result;
    auto stream = std::make_unique<XorStream>(info.fileLoadPath, nullptr, &closes);
    result.bundle =
        engine::assets::AssetBundle::LoadFromStream(*stream, info.fileLoadCrc, kReadBufferSize);
    result.stream = std::move(stream);
    return result;
  }
  engine::assets::DecryptResult
  LoadAssetBundleAsync(const engine::assets::DecryptFileInfo& info) override {
    ++loads;
    lastInfo = info;
    engine::assets::DecryptResult result;
    auto stream = std::make_unique<XorStream>(info.fileLoadPath);
    result.request = engine::assets::AssetBundle::LoadFromStreamAsync(*stream, info.fileLoadCrc,
                                                                      kReadBufferSize);
    result.stream = std::move(stream);
    return result;
  }
  std::vector<std::uint8_t> ReadFileData(const engine::assets::DecryptFileInfo&) override {
    throw engine::NotImplementedError("raw files are not supported");
  }
  std::string ReadFileText(const engine::assets::DecryptFileInfo&) override {
    throw engine::NotImplementedError("raw files are not supported");
  }

  int loads = 0;
  /// Streams of this service that were closed (the package manager closes them on unload).
  int closes = 0;
  engine::assets::DecryptFileInfo lastInfo;
};

/// Addresses host + "/" + file name, with separate main and fallback hosts.
class TestRemote : public engine::assets::IRemoteServices {
public:
  TestRemote(std::string main, std::string fallback)
      : main_(std::move(main)), fallback_(std::move(fallback)) {}
  std::string GetRemoteMainURL(const std::string& fileName) override {
    return main_ + "/" + fileName;
  }
  std::string GetRemoteFallbackURL(const std::string& fileName) override {
    return fallback_ + "/" + fileName;
  }

private:
  std::string main_;
  std::string fallback_;
};

/// The content of the test package: a prefab bundle, a module bundle with `moduleSize` bytes of
/// module and `extraBundles` small bundles.
inline std::vector<engine::assets::BundleWriter>
Content(std::size_t moduleSize = 3000, int extraBundles = 0, const std::string& flavour = "v1") {
  std::vector<engine::assets::BundleWriter> bundles;
  engine::assets::BundleWriter prefabs("prefabs");
  prefabs.AddObjectTemplate(kEntry, TemplateJson("LoadImportantFunc"));
  bundles.push_back(std::move(prefabs));
  engine::assets::BundleWriter code("hotupdate");
  std::string module(moduleSize, '\0');
  for (std::size_t i = 0; i < module.size(); ++i) {
    module[i] = static_cast<char>((i * 7 + flavour.size()) & 0xFF);
  }
  code.AddTextAsset(kModule, module + flavour);
  bundles.push_back(std::move(code));
  for (int i = 0; i < extraBundles; ++i) {
    engine::assets::BundleWriter extra("extra" + std::to_string(i));
    extra.AddTextAsset("Assets/Extra/" + std::to_string(i) + ".txt",
                       std::string(1000 + static_cast<std::size_t>(i) * 37, 'a' + (i % 26)) +
                           flavour);
    bundles.push_back(std::move(extra));
  }
  return bundles;
}

/// Writes the package at `version` into `folder`, scrambled with `kKey`.
inline engine::assets::PackageManifest
WritePackage(const std::filesystem::path& folder, const std::string& version,
             const engine::assets::SigningKey& key,
             const std::vector<engine::assets::BundleWriter>& bundles = Content()) {
  engine::assets::PackageWriter writer(kPackage, version);
  writer.ScrambleKey(kKey);
  for (const auto& b : bundles) {
    writer.AddBundle(b);
  }
  return writer.Write(folder.string(), key);
}

/// A player, a persistent data folder, a server folder "PC" on a test server, quiet logging.
class PackageFixture : public ::testing::Test {
protected:
  PackageFixture() : key(engine::assets::SigningKey::Generate()) {}

  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    engine::Application::PersistentDataPath((temp.Path() / "persistent").string());
    engine::Application::StreamingAssetsPath((temp.Path() / "streaming").string());
    std::filesystem::create_directories(ServerFolder());
    server.ServeFolder(temp.Path() / "server");
  }
  void TearDown() override {
    server.Stop();
    engine::Application::Reset();
    engine::Logger::Reset();
  }

  [[nodiscard]] std::filesystem::path ServerFolder() const { return temp.Path() / "server" / "PC"; }
  [[nodiscard]] std::string Host() const { return server.Url("/PC"); }
  [[nodiscard]] std::filesystem::path CacheFolder() const {
    return temp.Path() / "persistent" / engine::assets::PackageManager::kCacheRootFolderName /
           kPackage;
  }

  /// The host-play parameters of the launcher: cache (and built-in unless `cacheOnly`) file
  /// systems with the XOR decryption and this test's key.
  [[nodiscard]] engine::assets::HostPlayModeParameters Parameters(bool cacheOnly = false) {
    using engine::assets::FileSystemParameters;
    engine::assets::HostPlayModeParameters p;
    p.cacheFileSystemParameters = FileSystemParameters::MakeCacheFileSystemParameters(
        std::make_shared<TestRemote>(Host(), Host()), cacheDecryption);
    if (!cacheOnly) {
      p.builtinFileSystemParameters =
          FileSystemParameters::MakeBuiltinFileSystemParameters(builtinDecryption);
    }
    p.packagePublicKey = key.PublicKeyText();
    return p;
  }

  /// Steps until `operation` is done; fails the test when it does not end.
  template <class Op> void Wait(const std::shared_ptr<Op>& operation, int frames = 20000) {
    ASSERT_TRUE(player.StepUntil([&] { return operation->IsDone(); }, frames))
        << "the operation did not end";
  }

  /// The manager initialised and "DefaultPackage" created and initialised.
  std::shared_ptr<engine::assets::ResourcePackage> InitializedPackage(bool cacheOnly = false) {
    engine::assets::PackageManager::Initialize();
    auto package = engine::assets::PackageManager::FindPackage(kPackage);
    if (!package) {
      package = engine::assets::PackageManager::CreatePackage(kPackage);
    }
    auto init = package->InitializeAsync(Parameters(cacheOnly));
    Wait(init);
    EXPECT_EQ(init->Status(), engine::assets::OperationStatus::Succeed) << init->Error();
    return package;
  }

  /// Version request and manifest update; answers the version.
  std::string Update(const std::shared_ptr<engine::assets::ResourcePackage>& package) {
    auto version = package->RequestPackageVersionAsync(true, 60);
    Wait(version);
    EXPECT_EQ(version->Status(), engine::assets::OperationStatus::Succeed) << version->Error();
    auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
    Wait(manifest);
    EXPECT_EQ(manifest->Status(), engine::assets::OperationStatus::Succeed) << manifest->Error();
    return version->PackageVersion();
  }

  testing_support::TempDir temp;
  engine::Player player;
  testing_support::TestServer server;
  engine::assets::SigningKey key;
  std::shared_ptr<XorDecryption> cacheDecryption = std::make_shared<XorDecryption>();
  std::shared_ptr<XorDecryption> builtinDecryption = std::make_shared<XorDecryption>();
};

} // namespace assets_test
