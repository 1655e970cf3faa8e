/*
 * Drives package downloads against a local test server and checks what reaches the cache, how
 * failed tries are repeated and what the callbacks report. The fixture writes a package to the
 * server folder, initialises and updates a client package from it, then steps the player until the
 * downloader is done. Its manifest is shared state and must describe the package last written,
 * since cache paths and request paths are looked up in it. Several tests damage served files or
 * replace routes after that update, so the client still holds the hashes of the good files.
 */
#include "engine/assets/resource_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/assets/package_manager.h"
#include "engine/assets/verifying_file_handler.h"
#include "engine/content/text_asset.h"
#include "engine/core/time.h"
#include "engine/net/http_client.h"
#include "tests/engine/assets/test_package.h"

namespace {

namespace fs = std::filesystem;
using assets_test::kModule;
using engine::assets::DownloadErrorRecord;
using engine::assets::DownloadFinishRecord;
using engine::assets::OperationStatus;
using engine::assets::ResourcePackage;
using engine::content::TextAsset;

class ResourceDownloaderTest : public assets_test::PackageFixture {
protected:
  // The package at version 1 on the server, initialised and updated here.
  std::shared_ptr<ResourcePackage> Ready(int extraBundles = 0) {
    // Kept in the fixture because Cached() and the tests look up file names here; those names
    // contain the bundle's hash and cannot be written out by hand.
    manifest = assets_test::WritePackage(ServerFolder(), "1", key,
                                         assets_test::Content(3000, extraBundles));
    auto package = InitializedPackage(true);
    Update(package);
    return package;
  }

  std::shared_ptr<engine::assets::ResourceDownloaderOperation>
  Download(const std::shared_ptr<ResourcePackage>& package, int atOnce, int tryAgain,
           double timeout = 60) {
    // Callbacks are set before BeginDownload so that no record is missed. They append to the
    // fixture's vectors. If the operation never ends, the assertion inside Wait leaves only Wait,
    // and the unfinished downloader is still returned for the caller's status check to catch.
    auto downloader = package->CreateResourceDownloader(atOnce, tryAgain, timeout);
    downloader->DownloadErrorCallback(
        [this](const DownloadErrorRecord& r) { errors.push_back(r); });
    downloader->DownloadFinishCallback(
        [this](const DownloadFinishRecord& r) { finishes.push_back(r); });
    downloader->BeginDownload();
    Wait(downloader);
    return downloader;
  }

  [[nodiscard]] std::vector<std::string> Listing(const fs::path& folder) const {
    std::vector<std::string> names;
    // With the error code, a folder that does not exist gives an empty listing instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The bundle must be in the current manifest, because the lookup result is dereferenced
  // unchecked.
  [[nodiscard]] fs::path Cached(const std::string& bundle) const {
    return CacheFolder() / "Bundles" / manifest.FindBundle(bundle)->fileName;
  }

  engine::assets::PackageManifest manifest{"DefaultPackage", "0"};
  // Records pile up over all downloads of a test, so a test that counts them after an earlier
  // download has to clear them first.
  std::vector<DownloadErrorRecord> errors;
  std::vector<DownloadFinishRecord> finishes;
};

TEST_F(ResourceDownloaderTest, AFileThatDoesNotMatchTheManifestNeverReachesTheCache) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    std::string reason;
  };
  const Case cases[] = {
      {"one byte changed",
       [](std::string b) {
         // The length stays the same, so only the hash can reveal this change.
         b[b.size() / 2] ^= 1;
         return b;
       },
       "SHA-256"},
      {"cut short", [](std::string b) { return b.substr(0, b.size() - 10); }, "bytes"},
      {"too long", [](std::string b) { return b + "tail"; }, "more than"},
  };
  for (bool anonymous : {true, false}) {
    // Both kinds of temporary file: unnamed ones where the file system has them, named ones else.
    struct Mode {
      bool previous;
      // Puts the earlier setting back at the end of each round, also when an ASSERT leaves the
      // test early, so later tests are not affected.
      ~Mode() { engine::assets::detail::AllowAnonymousTempFiles(previous); }
    } mode{engine::assets::detail::AllowAnonymousTempFiles(anonymous)};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(anonymous ? "unnamed temporary files" : "named temporary files");
      errors.clear();
      finishes.clear();
      // Drops both the cache on disk and the manager's state in memory, so each case starts with
      // nothing downloaded. Ready() then writes good files over the damaged ones of the case
      // before.
      fs::remove_all(temp.Path() / "persistent");
      engine::assets::PackageManager::Destroy();
      auto package = Ready();
      const auto* module = manifest.FindBundle("hotupdate");
      const fs::path onServer = ServerFolder() / module->fileName;
      // The damage comes after Ready(), so the client's manifest still describes the undamaged
      // file.
      testing_support::WriteFile(onServer, c.damage(testing_support::ReadFile(onServer)));
      // The server counts over the whole test, so each case compares with the count before its own
      // download.
      const std::size_t before = server.RequestCount("/PC/" + module->fileName);

      auto downloader = Download(package, 16, 3);
      EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
      EXPECT_NE(downloader->Error().find(c.reason), std::string::npos) << downloader->Error();
      EXPECT_NE(downloader->Error().find("after 4 tries"), std::string::npos)
          << downloader->Error();
      EXPECT_EQ(server.RequestCount("/PC/" + module->fileName) - before, 4u) << "1 + 3 tries";
      // Four failed tries of one file give a single error record, not four.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].fileName, module->fileName);
      EXPECT_EQ(errors[0].packageName, assets_test::kPackage);
      EXPECT_NE(errors[0].error.find(c.reason), std::string::npos) << errors[0].error;
      ASSERT_EQ(finishes.size(), 1u);
      EXPECT_FALSE(finishes[0].succeed);

      EXPECT_FALSE(fs::exists(Cached("hotupdate")));
      EXPECT_TRUE(Listing(CacheFolder() / "Temp").empty());
      EXPECT_FALSE(package->LoadAssetSync<TextAsset>(kModule)->IsValid());
      // The intact prefabs bundle may or may not have arrived before the failure: if it is cached
      // only the module is left to fetch, otherwise both are.
      EXPECT_EQ(package->CreateResourceDownloader(16, 3, 60)->TotalDownloadCount(),
                fs::exists(Cached("prefabs")) ? 1 : 2);
      fs::remove(onServer);
      // The same default content gives the same hashes and file names, so the package's active
      // manifest matches these files without another update.
      assets_test::WritePackage(ServerFolder(), "1", key);
      // No further tries are allowed here, so one request per missing file has to be enough after
      // the earlier failure.
      auto retry = Download(package, 16, 0);
      EXPECT_EQ(retry->Status(), OperationStatus::Succeed) << retry->Error();
      EXPECT_EQ(Listing(CacheFolder() / "Bundles").size(), 2u);
      EXPECT_TRUE(Listing(CacheFolder() / "Temp").empty());
    }
  }
}

TEST_F(ResourceDownloaderTest, FailedTriesAreTriedAgainUpToTheLimit) {
  // The first two requests for the module bundle fail; the third gets it.
  auto served = std::make_shared<std::atomic<int>>(0);
  const fs::path folder = ServerFolder();
  // The handler captures its counter and folder by value. The counter is atomic because the server
  // answers requests on its own threads while the test reads it.
  server.Get("/PC/hotupdate_.*",
             [served, folder](const httplib::Request& req, httplib::Response& res) {
               // fetch_add returns the old value: requests seeing 0 and 1 get the 503, and the one
               // seeing 2 gets the file.
               if (served->fetch_add(1) < 2) {
                 res.status = 503;
                 res.set_content("busy", "text/plain");
                 return;
               }
               // Cutting four characters removes "/PC/" and leaves the bundle's file name.
               res.set_content(testing_support::ReadFile(folder / req.path.substr(4)),
                               "application/octet-stream");
             });
  // One further try makes two requests, both refused. Three further tries would allow four
  // requests, but the third already succeeds.
  for (int tryAgain : {1, 3}) {
    SCOPED_TRACE(tryAgain);
    fs::remove_all(temp.Path() / "persistent");
    engine::assets::PackageManager::Destroy();
    errors.clear();
    // The route stays registered for both rounds, so its counter has to start again.
    served->store(0);
    auto package = Ready();
    auto downloader = Download(package, 16, tryAgain);
    if (tryAgain == 3) {
      EXPECT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
      EXPECT_EQ(served->load(), 3);
      // Failed tries that a later one makes good are not reported through the error callback.
      EXPECT_TRUE(errors.empty());
      EXPECT_TRUE(package->LoadAssetSync<TextAsset>(kModule)->IsValid());
    } else {
      EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
      EXPECT_EQ(served->load(), 2);
      EXPECT_NE(downloader->Error().find("503"), std::string::npos) << downloader->Error();
    }
  }
}

TEST_F(ResourceDownloaderTest, FurtherTriesWaitOneTwoThenFourSeconds) {
  auto package = Ready();
  const auto* module = manifest.FindBundle("hotupdate");
  const std::string good = testing_support::ReadFile(ServerFolder() / module->fileName);
  std::string damaged = good;
  // Flipping a bit keeps the length, so this answer arrives complete and fails on its checksum.
  damaged[damaged.size() / 2] ^= 1;
  // Every kind of failed try: an error status, a checksum mismatch, a dropped connection.
  const std::vector<testing_support::TestServer::Handler> answers = {
      testing_support::TestServer::Respond(503, "busy"),
      testing_support::TestServer::Respond(200, damaged),
      testing_support::TestServer::DropAfter(good, 100),
      testing_support::TestServer::Respond(503, "busy")};
  auto served = std::make_shared<std::atomic<int>>(0);
  server.Get("/PC/hotupdate_.*",
             [answers, served](const httplib::Request& req, httplib::Response& res) {
               // Requests 1 to 4 get answers 0 to 3. The index is capped, so an unexpected fifth
               // request would repeat the last answer and show up in the count instead of reading
               // past the end.
               const auto i = std::min<std::size_t>(served->fetch_add(1), answers.size() - 1);
               answers[i](req, res);
             });
  auto downloader = package->CreateResourceDownloader(16, 3, 60);
  downloader->BeginDownload();
  auto& http = player.Service<engine::net::HttpClient>();
  std::vector<double> arrivals;
  for (int frame = 0; frame < 20000 && !downloader->IsDone(); ++frame) {
    // The clock stands while a try is on the wire, so only the waits between tries take time and
    // each arrival is noted at the time its try was sent.
    const double dt = http.ActiveCount() > 0 ? 0.0 : 1.0 / 60.0;
    // The condition is never true and the limit is one, so this runs a single frame with the
    // chosen time step.
    player.StepUntil([] { return false; }, 1, dt);
    // Catches up with the server's counter, giving each request seen since the last frame the
    // current time.
    while (static_cast<int>(arrivals.size()) < served->load()) {
      arrivals.push_back(engine::Time::RealTime());
    }
  }
  // The loop also ends at its frame limit, which must not pass for a finished download.
  ASSERT_TRUE(downloader->IsDone());
  EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
  EXPECT_NE(downloader->Error().find("after 4 tries"), std::string::npos) << downloader->Error();
  // Four arrivals give the three gaps compared below; with fewer, the indexing would run past the
  // end.
  ASSERT_EQ(arrivals.size(), 4u);
  const double waits[] = {1.0, 2.0, 4.0};
  for (std::size_t i = 0; i < std::size(waits); ++i) {
    SCOPED_TRACE(i + 1);
    const double gap = arrivals[i + 1] - arrivals[i];
    // The small margin below allows for rounding in the summed frame times. The two frames above
    // allow for waits being noticed only at frame steps: the first gap may lie between 1 and about
    // 1.033 seconds.
    EXPECT_GE(gap, waits[i] - 1e-9);
    EXPECT_LE(gap, waits[i] + 2.0 / 60.0) << "the next try starts once its wait is over";
  }
}

TEST_F(ResourceDownloaderTest, ATransferWithoutDataForTheTimeOutIsAFailedTry) {
  auto package = Ready();
  const auto* module = manifest.FindBundle("hotupdate");
  const std::string body = testing_support::ReadFile(ServerFolder() / module->fileName);
  // The transfer starts normally and then goes quiet after 100 bytes, so the limit has to apply to
  // the silence and not just to connecting.
  server.Get("/PC/hotupdate_.*", server.StallAfter(body, 100));
  const double start = engine::Time::RealTime();
  auto downloader = Download(package, 16, 1, 0.5);
  EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
  EXPECT_NE(downloader->Error().find("No data arrived for 0.5 s"), std::string::npos)
      << downloader->Error();
  EXPECT_GE(engine::Time::RealTime() - start, 1.0) << "two tries of half a second each";
  EXPECT_EQ(server.RequestCount("/PC/" + module->fileName), 2u);
  EXPECT_TRUE(Listing(CacheFolder() / "Temp").empty());
}

TEST_F(ResourceDownloaderTest, NoMoreThanTheGivenNumberOfFilesAtOnce) {
  // Ten extra bundles beside prefabs and hotupdate make the 12 files counted at the end.
  auto package = Ready(10);
  auto running = std::make_shared<std::atomic<int>>(0);
  auto most = std::make_shared<std::atomic<int>>(0);
  const fs::path folder = ServerFolder();
  server.Get("/PC/extra.*",
             [this, running, most, folder](const httplib::Request& req, httplib::Response& res) {
               const int now = running->fetch_add(1) + 1;
               int seen = most->load();
               // Raises the maximum without a lock. When another thread changes it first, the
               // exchange fails and reloads seen, and the loop ends once the stored value is at
               // least now. With 1 stored and threads holding 2 and 3, the result is 3 in either
               // order.
               while (now > seen && !most->compare_exchange_weak(seen, now)) {
               }
               // Holds the request open long enough for others to overlap with it; without this
               // the files could be served one after another and the peak would stay at 1.
               server.Sleep(std::chrono::milliseconds(40));
               res.set_content(testing_support::ReadFile(folder / req.path.substr(4)),
                               "application/octet-stream");
               // Counts down before the handler returns and the body is sent. Later, the client
               // could already have begun its next file while this one still counted, and the peak
               // could pass 3 wrongly.
               running->fetch_sub(1);
             });
  auto downloader = Download(package, 3, 0);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(downloader->CurrentDownloadCount(), 12);
  // Only the extra bundles pass through the counting route. The other two files can take up slots
  // unseen, which lowers the peak but never raises it.
  EXPECT_LE(most->load(), 3);
  EXPECT_GE(most->load(), 2) << "files do run side by side";
}

TEST_F(ResourceDownloaderTest, CachedFilesThatNoLongerMatchAreDownloadedAgain) {
  auto package = Ready(2);
  ASSERT_EQ(Download(package, 16, 0)->Status(), OperationStatus::Succeed);
  auto bump = [](const fs::path& p) {
    // File times are coarse: make a change visible even within the tick of the download.
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(2));
  };
  // Cut short; changed in place; left alone; deleted.
  fs::resize_file(Cached("extra0"), 10);
  std::string bytes = testing_support::ReadFile(Cached("extra1"));
  // Same size, different content, so a check of the length alone would keep this file.
  bytes[0] ^= 1;
  testing_support::WriteFile(Cached("extra1"), bytes);
  bump(Cached("extra1"));
  fs::remove(Cached("hotupdate"));
  auto downloader = package->CreateResourceDownloader(16, 0, 60);
  // Of the four bundles, extra0, extra1 and hotupdate need fetching; prefabs was left alone.
  EXPECT_EQ(downloader->TotalDownloadCount(), 3);
  // Checked before BeginDownload: creating the downloader already compares the cache with the
  // manifest and removes what does not match.
  EXPECT_FALSE(fs::exists(Cached("extra0"))) << "a file that does not match is deleted";
  downloader->BeginDownload();
  Wait(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(testing_support::ReadFile(Cached("extra1")),
            testing_support::ReadFile(ServerFolder() / manifest.FindBundle("extra1")->fileName));

  // A cached file touched without a change is hashed once and kept.
  bump(Cached("prefabs"));
  EXPECT_EQ(package->CreateResourceDownloader(16, 0, 60)->TotalDownloadCount(), 0);
}

TEST_F(ResourceDownloaderTest, FilesOfAFirstInstallArchiveCountAsCachedOnceVerified) {
  // Ready() is not used here, because its manifest update would fetch from the server what this
  // test wants to find in the cache.
  manifest = assets_test::WritePackage(ServerFolder(), "5", key, assets_test::Content(3000, 3));
  // What extracting the archive leaves: the cache layout, copied in, with no journal.
  for (const auto& file : engine::assets::PackageFiles::CacheLayout(manifest)) {
    fs::create_directories((CacheFolder() / file.cachePath).parent_path());
    fs::copy_file(ServerFolder() / file.outputFile, CacheFolder() / file.cachePath);
  }
  // One extracted file is wrong: it is replaced by a download.
  testing_support::WriteFile(Cached("extra2"),
                             std::string(manifest.FindBundle("extra2")->size, 'z'));
  auto package = InitializedPackage(true);
  EXPECT_EQ(package->GetPackageVersion(), "5") << "the extracted manifest is active";
  auto update = package->UpdatePackageManifestAsync("5", 60);
  Wait(update);
  ASSERT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
  // Updating to the version already in the cache succeeds without asking the server for the
  // manifest.
  EXPECT_EQ(server.RequestCount("/PC/DefaultPackage_5.json"), 0u);

  auto downloader = package->CreateResourceDownloader(16, 0, 60);
  // Only extra2 is left to fetch. Its content was replaced by exactly as many 'z' bytes as the
  // manifest gives for its size, so the length alone would not have given it away.
  ASSERT_EQ(downloader->TotalDownloadCount(), 1);
  downloader->BeginDownload();
  Wait(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(server.RequestCount("/PC/" + manifest.FindBundle("extra2")->fileName), 1u);
  // An intact extracted bundle is never requested.
  EXPECT_EQ(server.RequestCount("/PC/" + manifest.FindBundle("extra1")->fileName), 0u);
  EXPECT_TRUE(package->LoadAssetSync<TextAsset>(kModule)->IsValid());
}

TEST_F(ResourceDownloaderTest, NothingToDownloadSucceedsInTheNextFrameAndCancelFails) {
  auto package = Ready();
  auto all = Download(package, 16, 0);
  ASSERT_EQ(all->Status(), OperationStatus::Succeed) << all->Error();
  // The download that filled the cache left its own records, and the count below must see only the
  // next one.
  finishes.clear();

  auto nothing = package->CreateResourceDownloader(16, 0, 60);
  EXPECT_EQ(nothing->TotalDownloadCount(), 0);
  EXPECT_EQ(nothing->TotalDownloadBytes(), 0);
  nothing->DownloadFinishCallback([this](const DownloadFinishRecord& r) { finishes.push_back(r); });
  nothing->BeginDownload();
  // Even with nothing to fetch, the operation does not end inside BeginDownload, so callers can
  // rely on it finishing during a frame step.
  EXPECT_FALSE(nothing->IsDone());
  player.Step();
  EXPECT_EQ(nothing->Status(), OperationStatus::Succeed);
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_TRUE(finishes[0].succeed);

  // Taking one file away gives the next downloader something to fetch, so there is real work to
  // cancel.
  fs::remove(Cached("prefabs"));
  auto cancelled = package->CreateResourceDownloader(16, 0, 60);
  ASSERT_EQ(cancelled->TotalDownloadCount(), 1);
  cancelled->BeginDownload();
  cancelled->CancelDownload();
  // Cancelling takes effect at once, with no frame step in between.
  EXPECT_EQ(cancelled->Status(), OperationStatus::Failed);
  EXPECT_EQ(cancelled->Error(), "The download was cancelled");
  // One frame runs before the folders are checked, so neither a leftover temporary file nor a late
  // arrival in the cache goes unnoticed.
  player.Step();
  EXPECT_TRUE(Listing(CacheFolder() / "Temp").empty());
  EXPECT_FALSE(fs::exists(Cached("prefabs")));
}

} // namespace
