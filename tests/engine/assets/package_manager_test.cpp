/*
 * Drives the package manager through its whole cycle against the fixture's HTTP server and
 * temporary folder: create a package, initialise it, ask for a version, update to that version's
 * signed manifest, download the missing bundles and load assets from them. Each stage builds on
 * the one before, so the tests wait for an operation to end before they start the next. The
 * manager is static state, and tests that imitate a restart call Destroy and then set everything
 * up again over the same cache folder. Other tests damage a file, signature, key or setting
 * between two stages and check both the status and a fragment of the error text.
 */
#include "engine/assets/package_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/assets/resource_package.h"
#include "engine/content/object_template.h"
#include "engine/content/text_asset.h"
#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/settings.h"
#include "engine/io/file.h"
#include "tests/engine/assets/test_package.h"

namespace {

namespace fs = std::filesystem;
using assets_test::kEntry;
using assets_test::kModule;
using assets_test::kPackage;
using engine::assets::AssetHandle;
using engine::assets::OperationStatus;
using engine::assets::PackageManager;
using engine::assets::ResourcePackage;
using engine::content::ObjectTemplate;
using engine::content::TextAsset;

// Adds file counting to the shared fixture, which supplies the server, the signing key, the
// temporary folder, the player that is stepped, and the two decryption services whose counters
// show where a bundle was loaded from.
class PackageManagerTest : public assets_test::PackageFixture {
protected:
  // Counts regular files at every depth below the folder. A result of 0 can mean an empty folder
  // or one that was never created, and the tests accept both.
  std::size_t CountFiles(const fs::path& folder) const {
    std::size_t n = 0;
    // The error_code overload turns a missing folder into an empty range; without it the iterator
    // would throw in tests where nothing was ever stored.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
      // The iterator also yields the directories it walks through, and these must not count as
      // files.
      n += entry.is_regular_file() ? 1 : 0;
    }
    return n;
  }
};

TEST_F(PackageManagerTest, PackagesAreKeptByNameOnceTheManagerIsInitialised) {
  EXPECT_FALSE(PackageManager::Initialized());
  // Before Initialize a lookup throws, while after it an unknown name merely gives null. Callers
  // can therefore tell a manager that is not running from a package that does not exist.
  EXPECT_THROW((void)PackageManager::FindPackage(kPackage), engine::InvalidOperationError);
  PackageManager::Initialize();
  PackageManager::Initialize(); // harmless
  EXPECT_TRUE(PackageManager::Initialized());
  EXPECT_EQ(PackageManager::FindPackage(kPackage), nullptr);
  EXPECT_EQ(PackageManager::GetPackage(kPackage), nullptr);

  auto package = PackageManager::CreatePackage(kPackage);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->PackageName(), kPackage);
  EXPECT_EQ(package->InitializeStatus(), OperationStatus::None);
  EXPECT_EQ(PackageManager::FindPackage(kPackage), package);
  EXPECT_EQ(PackageManager::GetPackage(kPackage), package);
  // A name already taken is an error of state and a malformed name an error of argument, so the
  // two cases throw different types.
  EXPECT_THROW((void)PackageManager::CreatePackage(kPackage), engine::InvalidOperationError);
  EXPECT_THROW((void)PackageManager::CreatePackage("no/slash"), engine::ArgumentError);

  // Creating a package does not make it the default; that takes an explicit SetDefaultPackage.
  EXPECT_EQ(PackageManager::DefaultPackage(), nullptr);
  PackageManager::SetDefaultPackage(package);
  EXPECT_EQ(PackageManager::DefaultPackage(), package);

  EXPECT_EQ(PackageManager::DefaultCacheFolder(kPackage), CacheFolder().string());
  EXPECT_EQ(PackageManager::DefaultBuiltinFolder(kPackage),
            (temp.Path() / "streaming" / "Packages" / kPackage).string());
  // The two folders differ when their root path is cleared: the built-in folder becomes an empty
  // text, because built-in files are optional, but asking for the cache folder throws.
  engine::Application::StreamingAssetsPath("");
  EXPECT_EQ(PackageManager::DefaultBuiltinFolder(kPackage), "");
  engine::Application::PersistentDataPath("");
  EXPECT_THROW((void)PackageManager::DefaultCacheFolder(kPackage), engine::InvalidOperationError);

  PackageManager::Destroy();
  EXPECT_FALSE(PackageManager::Initialized());
  PackageManager::Initialize();
  // Destroy forgets the packages even though this test still holds a pointer to one, so the name
  // is unknown after the next Initialize.
  EXPECT_EQ(PackageManager::FindPackage(kPackage), nullptr);
}

TEST_F(PackageManagerTest, TheUpdateRoadDownloadsVerifiesAndLoads) {
  // The returned manifest is the reference for the sizes, file names and CRCs checked further
  // down.
  const auto manifest = assets_test::WritePackage(ServerFolder(), "1", key);
  // The server runs its handlers on its own threads, so the recorded queries need a lock both here
  // and where the test reads them.
  std::mutex mutex;
  std::vector<std::string> versionQueries;
  // Routes are regular expressions, hence the escaped dot. The handler notes the value of the "t"
  // parameter, or a marker when the request has none, and then serves the version file as it is on
  // disk.
  server.Get("/PC/DefaultPackage\\.version",
             [&](const httplib::Request& req, httplib::Response& res) {
               {
                 std::lock_guard lock(mutex);
                 versionQueries.push_back(req.has_param("t") ? req.get_param_value("t") : "<none>");
               }
               res.set_content(testing_support::ReadFile(ServerFolder() / "DefaultPackage.version"),
                               "text/plain");
             });

  auto package = InitializedPackage();
  EXPECT_EQ(package->GetPackageVersion(), "") << "nothing cached, nothing built in";
  EXPECT_EQ(package->CacheFolder(), CacheFolder().string());

  // The first argument decides whether a time stamp is added to the request and the second is the
  // time-out in seconds. The operation is still running when the call returns, so its result may
  // be read only after Wait.
  auto version = package->RequestPackageVersionAsync(true, 60);
  EXPECT_FALSE(version->IsDone());
  EXPECT_EQ(version->Status(), OperationStatus::Processing);
  Wait(version);
  ASSERT_EQ(version->Status(), OperationStatus::Succeed) << version->Error();
  EXPECT_EQ(version->PackageVersion(), "1");
  auto plain = package->RequestPackageVersionAsync(false, 60);
  Wait(plain);
  {
    std::lock_guard lock(mutex);
    // The size is asserted, not just expected, because the next lines index both entries.
    ASSERT_EQ(versionQueries.size(), 2u);
    EXPECT_GT(std::stoll(versionQueries[0]), 1600000000000LL) << "milliseconds since 1970";
    EXPECT_EQ(versionQueries[1], "<none>");
  }

  // The update fetches and stores the manifest and makes its version current, but it brings no
  // bundles: the downloader created next still has both to fetch.
  auto update = package->UpdatePackageManifestAsync("1", 60);
  Wait(update);
  ASSERT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
  EXPECT_EQ(package->GetPackageVersion(), "1");
  EXPECT_TRUE(package->CheckLocationValid(kEntry));
  EXPECT_TRUE(fs::exists(CacheFolder() / "Manifest" / "DefaultPackage_1.json"));

  auto downloader = package->CreateResourceDownloader(16, 3, 180);
  // The cache is empty, so both bundles are due, and the byte total is the sum of their sizes in
  // the manifest.
  ASSERT_EQ(downloader->TotalDownloadCount(), 2);
  EXPECT_EQ(downloader->TotalDownloadBytes(),
            static_cast<std::int64_t>(manifest.Bundles()[0].size + manifest.Bundles()[1].size));
  // Creating a downloader starts nothing; its status remains None until BeginDownload.
  EXPECT_EQ(downloader->Status(), OperationStatus::None);

  std::vector<engine::assets::DownloadProgressRecord> progress;
  std::vector<engine::assets::DownloadFileBeginRecord> begun;
  std::vector<engine::assets::DownloadFinishRecord> finished;
  int errors = 0;
  int replaced = 0;
  // This callback is registered only to be replaced two lines below, so its counter must still be
  // 0 at the end.
  downloader->DownloadProgressCallback([&](const auto&) { ++replaced; });
  downloader->DownloadErrorCallback([&](const auto&) { ++errors; });
  downloader->DownloadProgressCallback([&](const auto& r) { progress.push_back(r); });
  downloader->DownloadFinishCallback([&](const auto& r) { finished.push_back(r); });
  downloader->DownloadFileBeginCallback([&](const auto& r) { begun.push_back(r); });
  downloader->BeginDownload();
  Wait(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();

  EXPECT_EQ(replaced, 0) << "a setter replaces the callback before it";
  EXPECT_EQ(errors, 0);
  // The finish callback reports once for the whole downloader, whereas the begin callback reports
  // once for each file: one record here against two there.
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(finished[0].succeed);
  EXPECT_EQ(finished[0].packageName, kPackage);
  ASSERT_EQ(begun.size(), 2u);
  EXPECT_EQ(begun[0].packageName, kPackage);
  ASSERT_FALSE(progress.empty());
  // Starts at 1 because each record is compared with the one before it. Equal values are allowed,
  // but the byte count may not go backwards.
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].currentDownloadBytes, progress[i - 1].currentDownloadBytes);
  }
  // The last record must show the finished state, with 2 of 2 files and all the bytes, so that a
  // progress bar fed by it ends full.
  EXPECT_FLOAT_EQ(progress.back().progress, 1.0f);
  EXPECT_EQ(progress.back().currentDownloadCount, 2);
  EXPECT_EQ(progress.back().totalDownloadCount, 2);
  EXPECT_EQ(progress.back().currentDownloadBytes, downloader->TotalDownloadBytes());
  EXPECT_EQ(downloader->CurrentDownloadCount(), 2);

  for (const auto& bundle : manifest.Bundles()) {
    EXPECT_EQ(testing_support::ReadFile(CacheFolder() / "Bundles" / bundle.fileName),
              testing_support::ReadFile(ServerFolder() / bundle.fileName));
  }
  // A finished download leaves nothing in the temporary folder, and a second downloader finds both
  // bundles cached and has nothing to fetch.
  EXPECT_EQ(CountFiles(CacheFolder() / "Temp"), 0u);
  EXPECT_EQ(package->CreateResourceDownloader(16, 3, 180)->TotalDownloadCount(), 0);

  // Loads go through the cache's decryption service with the manifest's CRC.
  auto module = package->LoadAssetSync<TextAsset>(kModule);
  ASSERT_EQ(module->Status(), OperationStatus::Succeed) << module->Error();
  EXPECT_EQ(cacheDecryption->loads, 1);
  EXPECT_EQ(cacheDecryption->lastInfo.bundleName, "hotupdate");
  // The decryption service is handed the CRC from the manifest and the path of the cached file.
  EXPECT_EQ(cacheDecryption->lastInfo.fileLoadCrc, manifest.FindBundle("hotupdate")->crc);
  EXPECT_EQ(cacheDecryption->lastInfo.fileLoadPath,
            (CacheFolder() / "Bundles" / manifest.FindBundle("hotupdate")->fileName).string());
  // The module's text is 3000 characters of filler followed by a short version mark, so cutting
  // off the filler shows which content was loaded.
  EXPECT_EQ(module->GetAssetObject<TextAsset>()->Text().substr(3000), "v1");

  bool called = false;
  auto entry = package->LoadAssetSync<ObjectTemplate>(kEntry);
  // The handle is already complete, so the callback runs inside this call. It also releases the
  // handle, which must therefore be invalid right afterwards.
  entry->Completed([&](AssetHandle& handle) {
    called = true;
    // Inside a lambda a failed ASSERT leaves only the lambda, not the test. The release would then
    // be skipped, and the validity check below would fail as well.
    ASSERT_TRUE(handle.GetAssetObject<ObjectTemplate>());
    EXPECT_EQ(handle.GetAssetObject<ObjectTemplate>()->Instantiate()->Name(), "LoadImportantFunc");
    handle.Release();
  });
  EXPECT_TRUE(called) << "a complete handle runs its callback at once";
  EXPECT_FALSE(entry->IsValid());

  // A bundle loads once while handles hold it, and again after the last release.
  auto again = package->LoadAssetSync<TextAsset>(kModule);
  EXPECT_EQ(cacheDecryption->loads, 2) << "the prefab bundle was the second load";
  // Both handles share one asset object. The load counter went to 1 for the module bundle and to 2
  // for the prefab bundle, and this repeated load added nothing.
  EXPECT_EQ(again->AssetObject(), module->AssetObject());
  // The first module handle still holds the bundle, so this release closes nothing and the close
  // count stays at 1.
  again->Release();
  EXPECT_EQ(cacheDecryption->closes, 1) << "the prefab bundle's stream closed with its release";
  // This is the last handle on the module bundle, so its stream closes now and the next load has
  // to open the file again, which raises the load count from 2 to 3.
  module->Release();
  EXPECT_EQ(cacheDecryption->closes, 2);
  auto reloaded = package->LoadAssetSync<TextAsset>(kModule);
  EXPECT_EQ(cacheDecryption->loads, 3);
  EXPECT_TRUE(reloaded->IsValid());
}

// The launcher's shape: one routine that waits for each operation in turn.
class Updater : public engine::Behaviour {
public:
  // Each co_yield suspends the routine until the yielded operation has ended, so the line after it
  // can read a final status. Both parameters are taken by value because the coroutine outlives the
  // call that made it, and a reference could dangle after the first suspension.
  engine::Routine Road(std::shared_ptr<ResourcePackage> package,
                       engine::assets::HostPlayModeParameters parameters) {
    auto init = package->InitializeAsync(parameters);
    co_yield init;
    steps.push_back(init->Status());
    auto version = package->RequestPackageVersionAsync(true, 60);
    co_yield version;
    steps.push_back(version->Status());
    auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
    co_yield manifest;
    steps.push_back(manifest->Status());
    auto downloader = package->CreateResourceDownloader(16, 3, 180);
    // The downloader is begun before the routine waits for it, since until then it has the status
    // None and does no work.
    downloader->BeginDownload();
    co_yield downloader;
    steps.push_back(downloader->Status());
    // A synchronous load is complete when the call returns, so this step needs no co_yield.
    auto module = package->LoadAssetSync<TextAsset>(kModule);
    steps.push_back(module->Status());
    done = true;
  }

  // Holds one status for each stage in the order they ended: initialisation, version, manifest,
  // download and load.
  std::vector<OperationStatus> steps;
  // Set after the last status is recorded, so a caller that polls it sees the full list once it
  // turns true.
  bool done = false;
};

TEST_F(PackageManagerTest, ARoutineWaitsForEachOperationInTurn) {
  assets_test::WritePackage(ServerFolder(), "2", key);
  PackageManager::Initialize();
  auto package = PackageManager::CreatePackage(kPackage);
  auto updater = engine::SceneObject::Create("Updater")->AddComponent<Updater>();
  (void)updater->StartRoutine(updater->Road(package, Parameters()));
  EXPECT_TRUE(updater->steps.empty()) << "no operation ends inside the call that made it";
  // The routine moves on only while the player is stepped, so the test keeps stepping until the
  // flag is set or the limit is reached.
  ASSERT_TRUE(player.StepUntil([&] { return updater->done; }, 20000));
  // One success for each of the five stages; a missing or failed stage makes the vectors differ.
  EXPECT_EQ(updater->steps, std::vector<OperationStatus>(5, OperationStatus::Succeed));
}

TEST_F(PackageManagerTest, ARestartFindsTheCachedManifestAndBundlesWithoutTheNetwork) {
  assets_test::WritePackage(ServerFolder(), "4", key);
  auto package = InitializedPackage();
  Update(package);
  auto downloader = package->CreateResourceDownloader(4, 0, 60);
  downloader->BeginDownload();
  Wait(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  // With the server stopped, whatever succeeds from here on must come from the cache folder.
  server.Stop();

  // Destroy plays the part of the process ending: the package objects are dropped from the manager
  // while the files on disk remain.
  PackageManager::Destroy();
  auto restarted = InitializedPackage(true);
  // Initialisation alone restores the cached version; no version request or manifest update has
  // been made yet.
  EXPECT_EQ(restarted->GetPackageVersion(), "4");
  EXPECT_TRUE(restarted->LoadAssetSync<TextAsset>(kModule)->IsValid());
  // Version 4 is already cached, so the update succeeds without the server. It still does not
  // finish inside the call, so callers wait for it in the same way in both cases.
  auto update = restarted->UpdatePackageManifestAsync("4", 60);
  EXPECT_FALSE(update->IsDone());
  Wait(update);
  EXPECT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
  EXPECT_EQ(restarted->CreateResourceDownloader(4, 0, 60)->TotalDownloadCount(), 0);
}

TEST_F(PackageManagerTest, ACachedBundleThatFailsToLoadCostsOneLaunchAndIsDownloadedAgain) {
  assets_test::WritePackage(ServerFolder(), "3", key);
  // The first of three launches fills the cache with good files.
  auto package = InitializedPackage(true);
  Update(package);
  auto downloader = package->CreateResourceDownloader(4, 0, 60);
  downloader->BeginDownload();
  Wait(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  // The name is copied into a string so that it stays usable after Destroy, without relying on the
  // manifest it came from.
  const std::string fileName = package->Manifest()->FindBundle("hotupdate")->fileName;
  PackageManager::Destroy();

  // A lost write: one byte went bad while the size and the modification time stayed.
  const fs::path cached = CacheFolder() / "Bundles" / fileName;
  // Rewriting the file would change its modification time, so the old one is saved here and put
  // back after the write. Otherwise the damage would be visible before the load.
  const auto mtime = fs::last_write_time(cached);
  std::string bytes = testing_support::ReadFile(cached);
  // Flips the lowest bit of the middle byte, which changes the content but keeps the length.
  bytes[bytes.size() / 2] ^= 0x01;
  testing_support::WriteFile(cached, bytes);
  fs::last_write_time(cached, mtime);

  // In the second launch size and time still match, so the file counts as cached and 0 downloads
  // are due. The damage shows only when the bundle is loaded, and that failure is what drops the
  // file.
  auto failing = InitializedPackage(true);
  Update(failing);
  ASSERT_EQ(failing->CreateResourceDownloader(4, 0, 60)->TotalDownloadCount(), 0)
      << "the journal still vouches for the file";
  auto damaged = failing->LoadAssetSync<TextAsset>(kModule);
  EXPECT_EQ(damaged->Status(), OperationStatus::Failed);
  EXPECT_NE(damaged->Error().find("hotupdate"), std::string::npos) << damaged->Error();
  PackageManager::Destroy();
  EXPECT_EQ(testing_support::ReadFile(CacheFolder() / "verified.journal").find(fileName),
            std::string::npos)
      << "the journal no longer vouches for the dropped file";

  // In the third launch the dropped bundle is the only one due: 1 of the package's 2, as the other
  // is still cached.
  auto next = InitializedPackage(true);
  Update(next);
  auto again = next->CreateResourceDownloader(4, 0, 60);
  ASSERT_EQ(again->TotalDownloadCount(), 1) << "the dropped file is downloaded again";
  again->BeginDownload();
  Wait(again);
  ASSERT_EQ(again->Status(), OperationStatus::Succeed) << again->Error();
  auto module = next->LoadAssetSync<TextAsset>(kModule);
  ASSERT_EQ(module->Status(), OperationStatus::Succeed) << module->Error();
  EXPECT_EQ(module->GetAssetObject<TextAsset>()->Text().substr(3000), "v1");
}

TEST_F(PackageManagerTest, InitialisationRefusesWhileRunningOrDoneAndMayBeRepeatedAfterFailure) {
  PackageManager::Initialize();
  auto package = PackageManager::CreatePackage(kPackage);
  // Unusable parameters throw at once and do not count as an attempt, since the package still
  // accepts the next call.
  EXPECT_THROW((void)package->InitializeAsync({}), engine::ArgumentError) << "no cache system";

  // No persistent data folder: the initialisation fails, and may be tried again.
  engine::Application::PersistentDataPath("");
  auto failed = package->InitializeAsync(Parameters());
  // The missing folder is reported by the operation, not by an exception: the call returns, the
  // status is Processing, and the failure appears only after Wait. A second call in between is
  // refused.
  EXPECT_EQ(package->InitializeStatus(), OperationStatus::Processing);
  EXPECT_THROW((void)package->InitializeAsync(Parameters()), engine::InvalidOperationError);
  Wait(failed);
  EXPECT_EQ(failed->Status(), OperationStatus::Failed);
  EXPECT_NE(failed->Error().find("persistent data folder"), std::string::npos) << failed->Error();
  EXPECT_EQ(package->InitializeStatus(), OperationStatus::Failed);
  // A request on a package whose initialisation failed still returns an operation, and the reason
  // is found in its error text.
  auto version = package->RequestPackageVersionAsync();
  Wait(version);
  EXPECT_NE(version->Error().find("not initialised"), std::string::npos) << version->Error();

  engine::Application::PersistentDataPath((temp.Path() / "persistent").string());
  auto init = package->InitializeAsync(Parameters());
  Wait(init);
  EXPECT_EQ(init->Status(), OperationStatus::Succeed) << init->Error();
  // Caught by hand because the message matters: the same exception type is also thrown while an
  // initialisation is running, and only the text tells the two apart.
  try {
    (void)package->InitializeAsync(Parameters(true));
    ADD_FAILURE() << "a second initialisation was accepted";
  } catch (const engine::InvalidOperationError& e) {
    EXPECT_NE(std::string(e.what()).find("already initialised"), std::string::npos) << e.what();
  }
}

TEST_F(PackageManagerTest, BuiltinFilesAreUsedAndABadBuiltinManifestFailsOnlyTheFullInit) {
  // This is the folder that DefaultBuiltinFolder gives for the package, so the manager finds the
  // shipped files without further setup.
  const fs::path builtin = temp.Path() / "streaming" / "Packages" / kPackage;
  const auto shipped = assets_test::WritePackage(builtin, "1", key);
  // The server's version 2 changes only the module bundle.
  const auto latest =
      assets_test::WritePackage(ServerFolder(), "2", key, assets_test::Content(3000, 0, "v2"));
  auto package = InitializedPackage();
  EXPECT_EQ(package->GetPackageVersion(), "1") << "the built-in manifest until an update";
  auto shippedEntry = package->LoadAssetSync<ObjectTemplate>(kEntry);
  EXPECT_TRUE(shippedEntry->IsValid()) << shippedEntry->Error();
  // The built-in and cache services count separately, so this shows that the bundle was read from
  // the shipped files.
  EXPECT_EQ(builtinDecryption->loads, 1);
  shippedEntry->Release();

  // The prefab bundle is the same in both versions and its shipped copy still serves, so version 2
  // needs only 1 download. The request count below confirms that the server was never asked for
  // the prefab file.
  EXPECT_EQ(Update(package), "2");
  auto downloader = package->CreateResourceDownloader(16, 3, 180);
  ASSERT_EQ(downloader->TotalDownloadCount(), 1);
  downloader->BeginDownload();
  Wait(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(server.RequestCount("/PC/" + latest.FindBundle("prefabs")->fileName), 0u);
  EXPECT_EQ(
      package->LoadAssetSync<TextAsset>(kModule)->GetAssetObject<TextAsset>()->Text().substr(3000),
      "v2");
  EXPECT_EQ(cacheDecryption->loads, 1);
  auto entry = package->LoadAssetSync<ObjectTemplate>(kEntry);
  EXPECT_TRUE(entry->IsValid()) << entry->Error();
  // The earlier handle was released, so the shipped bundle is opened a second time. The cache
  // service stays at 1, for the module alone.
  EXPECT_EQ(builtinDecryption->loads, 2);
  // The bundle must be closed before its file is damaged, since a bundle that is still held is
  // reused and the changed bytes would not be read.
  entry->Release();

  // Built-in files are not hashed, but a damaged one fails its CRC check when it loads.
  const fs::path prefabs = builtin / shipped.FindBundle("prefabs")->fileName;
  std::string bytes = testing_support::ReadFile(prefabs);
  bytes[bytes.size() / 2] ^= 0x10;
  testing_support::WriteFile(prefabs, bytes);
  auto damaged = package->LoadAssetSync<ObjectTemplate>(kEntry);
  EXPECT_EQ(damaged->Status(), OperationStatus::Failed);
  EXPECT_NE(damaged->Error().find("could not be loaded"), std::string::npos) << damaged->Error();

  // A built-in manifest whose signature fails: the full initialisation fails, a cache-only one
  // (the launcher's fallback) succeeds.
  PackageManager::Destroy();
  // The replacement is a well-formed signature, but made with a fresh key over empty data. It can
  // be read and then fails to verify, which is a different case from malformed text.
  testing_support::WriteFile(builtin / "DefaultPackage_1.sig",
                             engine::assets::PackageSignature::SignatureText(
                                 engine::assets::SigningKey::Generate().Sign({})));
  PackageManager::Initialize();
  auto again = PackageManager::CreatePackage(kPackage);
  auto full = again->InitializeAsync(Parameters());
  Wait(full);
  EXPECT_EQ(full->Status(), OperationStatus::Failed);
  EXPECT_NE(full->Error().find("built-in manifest"), std::string::npos) << full->Error();
  // The same package may be initialised again because the first attempt failed. The cache-only
  // attempt gets past the bad built-in manifest and takes up version 2, which the update above had
  // stored.
  auto cacheOnly = again->InitializeAsync(Parameters(true));
  Wait(cacheOnly);
  EXPECT_EQ(cacheOnly->Status(), OperationStatus::Succeed) << cacheOnly->Error();
  EXPECT_EQ(again->GetPackageVersion(), "2");
}

TEST_F(PackageManagerTest, ManifestUpdatesFailWithoutAGoodSignature) {
  // Each case changes the server folder after a good package has been written there, and names a
  // fragment that the update's error must contain.
  struct Case {
    const char* what;
    std::function<void(const fs::path& server)> damage;
    std::string publicKey; // "" keeps the test key
    std::string reason;
  };
  // The public half of an unrelated key pair, which makes untouched files fail to verify.
  const std::string otherKey = engine::assets::SigningKey::Generate().PublicKeyText();
  const Case cases[] = {
      {"tampered manifest",
       [](const fs::path& s) {
         std::string json = testing_support::ReadFile(s / "DefaultPackage_1.json");
         // Puts a 9 in front of the first size, so that 1234 would become 91234. The text remains
         // valid JSON, so it is the signature that exposes the change.
         json.replace(json.find("\"size\": "), 8, "\"size\": 9");
         testing_support::WriteFile(s / "DefaultPackage_1.json", json);
       },
       "", "does not match its signature"},
      {"missing signature", [](const fs::path& s) { fs::remove(s / "DefaultPackage_1.sig"); }, "",
       "has no signature"},
      {"malformed signature",
       [](const fs::path& s) { testing_support::WriteFile(s / "DefaultPackage_1.sig", "xyz\n"); },
       "", "malformed signature"},
      {"another key", [](const fs::path&) {}, otherKey, "does not match its signature"},
      {"manifest of another version",
       [](const fs::path& s) {
         // The bytes of manifest and signature are unchanged and still match each other; only the
         // file names claim version 9. The update has to compare the names inside the manifest
         // with what was asked for.
         fs::copy_file(s / "DefaultPackage_1.json", s / "DefaultPackage_9.json");
         fs::copy_file(s / "DefaultPackage_1.sig", s / "DefaultPackage_9.sig");
         testing_support::WriteFile(s / "DefaultPackage.version", "9\n");
       },
       "", "names package 'DefaultPackage' version '1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the server's files and the cached data are removed, so that nothing left by one case
    // can decide the next. The damage comes after WritePackage, which would otherwise overwrite
    // it.
    fs::remove_all(ServerFolder());
    fs::remove_all(temp.Path() / "persistent");
    assets_test::WritePackage(ServerFolder(), "1", key);
    c.damage(ServerFolder());
    PackageManager::Destroy();
    PackageManager::Initialize();
    auto package = PackageManager::CreatePackage(kPackage);
    auto parameters = Parameters(true);
    if (!c.publicKey.empty()) {
      parameters.packagePublicKey = c.publicKey;
    }
    auto init = package->InitializeAsync(parameters);
    Wait(init);
    auto version = package->RequestPackageVersionAsync();
    Wait(version);
    // The version request succeeds in every case, which pins the failure below on the manifest
    // update.
    ASSERT_EQ(version->Status(), OperationStatus::Succeed) << version->Error();
    auto update = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
    Wait(update);
    EXPECT_EQ(update->Status(), OperationStatus::Failed);
    EXPECT_NE(update->Error().find(c.reason), std::string::npos) << update->Error();
    // A refused manifest leaves no trace: no current version, no stored file and no bundles to
    // download.
    EXPECT_EQ(package->GetPackageVersion(), "");
    EXPECT_EQ(CountFiles(CacheFolder() / "Manifest"), 0u) << "nothing unverified is stored";
    EXPECT_EQ(package->CreateResourceDownloader(16, 3, 180)->TotalDownloadCount(), 0);
  }
}

TEST_F(PackageManagerTest, TheSettingsKeyIsUsedAndNoKeyVerifiesNothing) {
  assets_test::WritePackage(ServerFolder(), "1", key);
  for (bool withSettingsKey : {false, true}) {
    SCOPED_TRACE(withSettingsKey ? "settings key" : "no key");
    // Settings are global. The key is given here so that the package can fall back on it when its
    // own parameters carry none.
    engine::Settings::SetCurrent(engine::Settings::Parse(
        withSettingsKey ? R"({"packagePublicKey": ")" + key.PublicKeyText() + "\"}" : "{}"));
    // Without this, a manifest cached by an earlier pass could take the place of the one that must
    // be fetched and verified.
    fs::remove_all(temp.Path() / "persistent");
    PackageManager::Destroy();
    PackageManager::Initialize();
    auto package = PackageManager::CreatePackage(kPackage);
    auto parameters = Parameters(true);
    parameters.packagePublicKey.clear();
    auto init = package->InitializeAsync(parameters);
    Wait(init);
    // A missing key does not stop the initialisation; it is reported when a manifest has to be
    // verified.
    ASSERT_EQ(init->Status(), OperationStatus::Succeed) << init->Error();
    auto update = package->UpdatePackageManifestAsync("1", 60);
    Wait(update);
    if (withSettingsKey) {
      EXPECT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
    } else {
      EXPECT_EQ(update->Status(), OperationStatus::Failed);
      EXPECT_NE(update->Error().find("no package public key is set"), std::string::npos)
          << update->Error();
    }
  }
  // Puts default settings back so that the key does not reach later tests in the same process.
  engine::Settings::SetCurrent(engine::Settings());
}

TEST_F(PackageManagerTest, VersionRequestsFallBackAndTimeOut) {
  assets_test::WritePackage(ServerFolder(), "3", key);
  // The answer is held back for 3000 milliseconds while the matching case waits 0.3 seconds, so
  // the time-out comes first by a wide margin.
  server.Get("/slow/.*", server.Late(std::chrono::milliseconds(3000),
                                     testing_support::TestServer::Respond(200, "3\n")));
  // The server answers with status 200 but sends only white space, so the request succeeds and
  // reading a version from it must fail.
  server.Get("/empty/.*", testing_support::TestServer::Respond(200, " \n"));
  // A case gives the main and the fallback address, and the version or error fragment expected
  // once both have been tried.
  struct Case {
    const char* what;
    std::string main;
    std::string fallback;
    double timeout;
    std::string version; // "" when the request fails
    std::string reason;
  };
  const Case cases[] = {
      {"main", Host(), Host(), 60, "3", ""},
      {"fallback after a 404", server.Url("/missing"), Host(), 60, "3", ""},
      {"both fail", server.Url("/missing"), server.Url("/missing2"), 60, "", "404"},
      {"time-out", server.Url("/slow"), server.Url("/slow"), 0.3, "", "Request timeout"},
      {"empty version file", server.Url("/empty"), server.Url("/empty"), 60, "",
       "holds no valid version"},
  };
  PackageManager::Initialize();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackageManager::Destroy();
    PackageManager::Initialize();
    auto package = PackageManager::CreatePackage(kPackage);
    auto parameters = Parameters(true);
    // The default cache parameters are replaced so that the package talks to this case's two
    // addresses.
    parameters.cacheFileSystemParameters =
        engine::assets::FileSystemParameters::MakeCacheFileSystemParameters(
            std::make_shared<assets_test::TestRemote>(c.main, c.fallback), cacheDecryption);
    auto init = package->InitializeAsync(parameters);
    Wait(init);
    auto version = package->RequestPackageVersionAsync(true, c.timeout);
    Wait(version);
    EXPECT_EQ(version->PackageVersion(), c.version);
    EXPECT_EQ(version->Status(),
              c.version.empty() ? OperationStatus::Failed : OperationStatus::Succeed)
        << version->Error();
    EXPECT_NE(version->Error().find(c.reason), std::string::npos) << version->Error();
  }
}

TEST_F(PackageManagerTest, FailedLoadsGiveACompleteHandleWithTheReason) {
  PackageManager::Initialize();
  // This package is never initialised. A load on it returns a failed handle with a reason, not
  // null or an exception.
  auto fresh = PackageManager::CreatePackage("Other");
  auto early = fresh->LoadAssetSync<TextAsset>(kModule);
  EXPECT_EQ(early->Status(), OperationStatus::Failed);
  EXPECT_NE(early->Error().find("not initialised"), std::string::npos) << early->Error();

  assets_test::WritePackage(ServerFolder(), "1", key);
  auto package = InitializedPackage();
  // Initialised, but with neither a cached nor a built-in manifest, so no location can be looked
  // up yet.
  auto none = package->LoadAssetSync<TextAsset>(kModule);
  EXPECT_NE(none->Error().find("no manifest"), std::string::npos) << none->Error();
  Update(package);

  struct Case {
    std::string location;
    engine::assets::AssetType type;
    std::string reason;
  };
  // The cases fail at successive stages: the location is unknown, the asset has another type, and
  // the asset is right but its bundle has not been downloaded. The last one holds only because the
  // download comes after this loop.
  const Case cases[] = {
      {"Assets/Nothing.bytes", engine::assets::AssetType::TextAsset, "is not in package"},
      {kEntry, engine::assets::AssetType::TextAsset, "is a template asset, not a text asset"},
      {kModule, engine::assets::AssetType::TextAsset, "is not in the cache"},
  };
  for (const auto& c : cases) {
    auto handle = package->LoadAssetSync(c.location, c.type);
    EXPECT_TRUE(handle->IsDone());
    EXPECT_EQ(handle->Status(), OperationStatus::Failed) << c.location;
    EXPECT_NE(handle->Error().find(c.reason), std::string::npos) << handle->Error();
    EXPECT_EQ(handle->AssetObject(), nullptr);
    int calls = 0;
    handle->Completed([&](AssetHandle& h) {
      ++calls;
      EXPECT_FALSE(h.IsValid());
    });
    EXPECT_EQ(calls, 1) << "failed handles run the callback at once too";
    handle->Release(); // harmless
  }

  // A cached bundle that is damaged on disk after the check gives a failed load, not a crash.
  auto downloader = package->CreateResourceDownloader(2, 0, 60);
  downloader->BeginDownload();
  Wait(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  auto bundle = package->Manifest()->FindBundle("hotupdate");
  const fs::path cached = CacheFolder() / "Bundles" / bundle->fileName;
  // The replacement has the length stated in the manifest, so the size alone does not give the
  // damage away.
  testing_support::WriteFile(cached, std::string(bundle->size, 'x'));
  // File times are coarse: make the change visible even within the tick of the download.
  fs::last_write_time(cached, fs::last_write_time(cached) + std::chrono::seconds(2));
  auto damaged = package->LoadAssetSync<TextAsset>(kModule);
  EXPECT_EQ(damaged->Status(), OperationStatus::Failed);
  // Within the same run the failed load is enough to make the bundle due again; no restart is
  // needed.
  EXPECT_EQ(package->CreateResourceDownloader(2, 0, 60)->TotalDownloadCount(), 1)
      << "the damaged file is downloaded again";
}

} // namespace
