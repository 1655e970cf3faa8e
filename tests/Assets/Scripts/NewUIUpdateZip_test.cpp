// The first-install archive of the update screen: the size check and question against a real
// server with HEAD and Range, the resumable download, and the extraction of archives made by
// content-build and, for the odd cases, by libzip directly.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/NewUIUpdate.h"
#include "engine/assets/package_manager.h"
#include "engine/core/application.h"
#include "engine/core/preferences.h"
#include "engine/core/scene.h"
#include "engine/io/file_stream.h"
#include "engine/io/zip_reader.h"
#include "engine/ui/text_label.h"
#include "tests/Assets/Scripts/LauncherTestSupport.h"
#include "tools/content-build/key_file.h"
#include "tools/content-build/package_builder.h"

/// Reaches the screen's private archive operations and state.
struct NewUIUpdateZipAccess {
  // Starts the routine on the screen itself, so that destroying the screen also ends the
  // extraction. Starting runs the routine up to its first wait; the archive is opened a frame
  // later.
  static engine::RoutineHandle StartUnzip(NewUIUpdate& screen, const std::string& archive,
                                          const std::string& folder,
                                          NewUIUpdate::ZipAction action) {
    return screen.StartRoutine(screen.Unzip(archive, folder, std::move(action)));
  }
  static std::string GetSaveZipPath(NewUIUpdate& screen) { return screen.GetSaveZipPath(); }
  // Differs from the public DowZIP by more than case: that one is given the address, this one uses
  // the default address.
  static void DowZip(NewUIUpdate& screen, NewUIUpdate::ZipAction action) {
    screen.DowZip(std::move(action));
  }
  static bool ZipSuccess(const NewUIUpdate& screen) { return screen.zipSuccess; }
  static const engine::RoutineHandle& CoroutineZip(const NewUIUpdate& screen) {
    return screen.CoroutineZip;
  }
  static std::string ByteConversion(NewUIUpdate& screen, double length) {
    return screen.ByteConversion(length);
  }
  /// Keeps the screen's own road from starting, with the package created as its first step
  /// would create it, so that a fallback to the cache-only initialisation can run.
  static void HoldRoad(NewUIUpdate& screen) {
    // Initialize comes before CreatePackage, and the package must be set because a failed download
    // goes on to initialise it.
    screen.WaitAssetsInitFlag = true;
    engine::assets::PackageManager::Initialize();
    screen.package = engine::assets::PackageManager::CreatePackage(NewUIUpdate::kPackageName);
  }
};

namespace {

namespace fs = std::filesystem;
using Access = NewUIUpdateZipAccess;
using engine::LogType;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Compared with the whole text of the dialog, so the spelling must match the screen's exactly, odd
// spellings included.
constexpr const char* kNeedPrefix =
    "Need to download the first resource update package\n File Size:";
constexpr const char* kFoundText = "Found first resource update packag, confirm decompression?";

/// One entry of a test archive: a file with its content, or a folder.
struct Item {
  std::string name;
  std::string content;
  bool folder = false;
};

/// `n` bytes of a pattern that deflate does not shrink to nothing.
std::string Bytes(std::size_t n, unsigned seed = 1) {
  std::string bytes(n, '\0');
  // A linear congruential generator on wrapping unsigned arithmetic. Bits 16 to 23 are taken
  // because the low bits of such a generator repeat quickly. The multiplier of the seed is odd, so
  // different seeds start from different states.
  unsigned x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>((x >> 16) & 0xFF);
  }
  return bytes;
}

/// Writes an archive of `items` with libzip, deflated or stored.
void WriteZip(const fs::path& path, const std::vector<Item>& items, bool store = false) {
  int error = 0;
  // ZIP_TRUNCATE discards an archive already at the path, since tests write the same local name
  // repeatedly.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& item : items) {
    if (item.folder) {
      ASSERT_GE(zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8), 0)
          << zip_strerror(archive);
      continue;
    }
    // The 0 leaves the buffer with the caller, and libzip reads it in zip_close, so the items must
    // stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << item.name << ": " << zip_strerror(archive);
    // Stored entries keep their bytes readable in the archive, which the test of a damaged entry
    // needs to find its place, and give an archive slightly larger than its content.
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                       store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0),
              0);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

/// `count` files "Bundles/file<i>.bundle" of `size` bytes each.
std::vector<Item> Files(int count, std::size_t size = 1000) {
  // The index serves as the seed, so the files have different contents and a mix-up shows.
  std::vector<Item> items;
  for (int i = 1; i <= count; ++i) {
    items.push_back(
        {"Bundles/file" + std::to_string(i) + ".bundle", Bytes(size, static_cast<unsigned>(i))});
  }
  return items;
}

/// Every file entry of the archive at `path` with its content.
std::map<std::string, std::string> ArchiveFiles(const fs::path& path) {
  engine::io::ZipReader reader(std::make_unique<engine::io::FileStream>(
      path.string(), engine::io::FileMode::Open, engine::io::FileAccess::Read));
  std::map<std::string, std::string> files;
  std::vector<std::uint8_t> block(65536);
  for (const auto& entry : reader.Entries()) {
    if (!entry.IsFile()) {
      continue;
    }
    auto content = reader.OpenEntry(entry.index);
    // Creates the map entry before the first read, so an empty file is listed too.
    std::string& bytes = files[entry.name];
    while (const std::size_t n = content->Read(block, 0, block.size())) {
      bytes.append(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  return files;
}

// The base fixture supplies the server, player and data folder. Screen prepares a screen, the test
// starts DowZIP or the extraction, and texts and results collect what the screen shows and reports
// until ExpectClosed and ExpectExtracted compare it.
class FirstInstallArchiveTest : public launcher_test::LauncherFixture {
protected:
  void TearDown() override {
    // The observer captures this, so it is removed before the fixture is torn down. The value is
    // -1 while none has been added.
    engine::ui::TextLabel::RemoveTextObserver(observer);
    LauncherFixture::TearDown();
  }

  /// A started update screen whose own road is held back; records every text of `text1`.
  std::shared_ptr<NewUIUpdate> Screen() {
    auto screen = MakeScreen();
    // Start has to run before the road is held back, and the observer is added after it, so the
    // recorded texts begin with what the test causes.
    player->Step(); // Start
    Access::HoldRoad(*screen);
    engine::ui::TextLabel::RemoveTextObserver(observer);
    texts.clear();
    // The observer hears the texts of other labels as well, so the label is picked out by its
    // address.
    const auto* label = screen->text1.get();
    observer = engine::ui::TextLabel::AddTextObserver([this, label](const auto& changed) {
      if (&changed == label) {
        texts.push_back(changed.Text());
      }
    });
    return screen;
  }

  /// The caller's action: records each result.
  NewUIUpdate::ZipAction Action() {
    return [this](bool ok) { results.push_back(ok); };
  }

  [[nodiscard]] fs::path LocalArchive() const { return DataFolder() / "Game.zip"; }
  // Put together from the folder names and not asked of the package manager, so a test can compare
  // the two.
  [[nodiscard]] fs::path CacheFolder() const {
    return DataFolder() / engine::assets::PackageManager::kCacheRootFolderName / "DefaultPackage";
  }
  static bool DialogShown(const NewUIUpdate& screen) {
    return screen.m_UIUpdateConfirm->m_comfirmWin->ActiveSelf();
  }
  static bool Shown(const std::shared_ptr<engine::ui::TextLabel>& label) {
    return label->Owner()->ActiveSelf();
  }
  static std::string Question(const NewUIUpdate& screen) {
    return screen.m_UIUpdateConfirm->m_confirmString->Text();
  }
  /// Whether any recorded text of `text1` starts with `prefix`.
  [[nodiscard]] bool TextSeen(const std::string& prefix) const {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.starts_with(prefix); });
  }
  /// The Range headers of the GET requests for `path`, in order.
  [[nodiscard]] std::vector<std::string> Ranges(const std::string& path) const {
    // HEAD requests are left out, so an empty list means that no GET for the path reached the
    // server.
    std::vector<std::string> ranges;
    for (const auto& request : server.RequestLog()) {
      if (request.method == "GET" && request.path == path) {
        ranges.push_back(request.range);
      }
    }
    return ranges;
  }
  /// Files under the cache folder, relative, with their content.
  [[nodiscard]] std::map<std::string, std::string> CachedFiles() const {
    std::map<std::string, std::string> files;
    // The directory iterator throws for a missing folder, so that case counts as no files.
    if (!fs::exists(CacheFolder())) {
      return files;
    }
    for (const auto& file : fs::recursive_directory_iterator(CacheFolder())) {
      if (file.is_regular_file()) {
        files[fs::relative(file.path(), CacheFolder()).string()] = ReadFile(file.path());
      }
    }
    return files;
  }
  /// Every file of `expected` is in the cache folder with that content.
  void ExpectExtracted(const std::map<std::string, std::string>& expected) const {
    // Further files in the cache are accepted; a test that needs an exact match compares
    // CachedFiles directly.
    const auto cached = CachedFiles();
    for (const auto& [name, content] : expected) {
      const auto found = cached.find(name);
      ASSERT_NE(found, cached.end()) << name;
      // Testing the comparison as a bool keeps binary content out of a failure message, which then
      // shows the name.
      EXPECT_TRUE(found->second == content) << name;
    }
  }
  /// The closing steps ran with `ok`: bar 0, tips shown, progress text empty, "ZIP" = 1, the
  /// archive deleted, the action called once with `ok`, and the outcome logged.
  void ExpectClosed(const NewUIUpdate& screen, bool ok) const {
    // The whole vector is compared, so a second call of the action fails too. The log counts are
    // exact as well, so a test with several cases must clear logs and results between them. Key
    // and deletion are the same for both outcomes: a failed extraction does not keep the archive
    // for another try.
    EXPECT_EQ(results, std::vector<bool>{ok});
    EXPECT_FLOAT_EQ(screen.Cheng->FillAmount(), 0.0f);
    EXPECT_TRUE(Shown(screen.txtTips));
    EXPECT_EQ(screen.text1->Text(), "");
    EXPECT_EQ(engine::Preferences::GetInt("ZIP"), 1);
    EXPECT_FALSE(fs::exists(LocalArchive()));
    EXPECT_EQ(CountLogs(ok ? "zipSuccessTrue" : "zipSuccessFalse"), 1);
    EXPECT_EQ(Access::ZipSuccess(screen), ok);
  }

  /// Builds a package of the hot-update content with content-build into the server's folder,
  /// with its first-install archive at the server's "/Game.zip".
  content_build::BuildReport BuildArchive() {
    // The content tree holds a module, the entry module, a prefab and 300 KB of filler, so there
    // is more than one file to extract.
    const auto content = temp.Path() / "content";
    const auto image = launcher_test::ModuleImageOf("A.dll");
    WriteFile(content / "Assets/Hofix_DLL/A.dll.bytes", std::string(image.begin(), image.end()));
    WriteFile(content / "Assets/HotUpdatebytes/HotUpdate.dll.bytes",
              ReadFile(LAUNCHER_ENTRY_MODULE));
    WriteFile(content / "Assets/Prefab/MustLoadByFix/LoadImportantFunc.prefab",
              launcher_test::kEntryTemplate);
    WriteFile(content / "Assets/Art/Picture.bytes", Bytes(300 * 1024));
    const std::string keyFile = (temp.Path() / "signing.key").string();
    // The key files are written once per test, so a repeated build signs with the same key.
    if (!fs::exists(keyFile)) {
      content_build::WriteKeyFiles(keyFile, key);
    }
    content_build::Options options;
    options.mode = content_build::Mode::Build;
    options.content = content.string();
    options.out = ServerFolder().string();
    options.key = keyFile;
    options.archive = (ServerFolder() / "Game.zip").string();
    return content_build::BuildPackage(options);
  }

  std::vector<bool> results;
  std::vector<std::string> texts;
  int observer = -1;
};

// ---- The whole flow ----

TEST_F(FirstInstallArchiveTest,
       ADownloadedArchiveIsExtractedAndTheNextLaunchFindsEverythingCached) {
  UseSettings({{"aotModules", nlohmann::json::array({"A.dll"})}});
  BuildArchive();
  const auto archive = ServerFolder() / "Game.zip";
  // Read from the served archive itself, so the later comparison does not depend on the file names
  // the build chooses.
  const auto expected = ArchiveFiles(archive);
  ASSERT_GT(expected.size(), 3u);
  const auto size = fs::file_size(archive);

  auto screen = Screen();
  screen->DowZIP(server.Url("/Game.zip"), Action());
  // These two states hold right after the call, before the size is known.
  EXPECT_FALSE(Shown(screen->txtTips));
  EXPECT_TRUE(screen->m_lineObj->ActiveSelf());
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  EXPECT_EQ(Question(*screen),
            kNeedPrefix + Access::ByteConversion(*screen, static_cast<double>(size)));
  EXPECT_EQ(CountLogs("File size: " + std::to_string(size) + " bytes"), 1);
  EXPECT_EQ(server.RequestLog().size(), 1u) << "the size check is one HEAD";
  EXPECT_EQ(server.RequestLog().front().method, "HEAD");

  ASSERT_TRUE(screen->m_UIUpdateConfirm->m_comfirmOk->Click());
  ASSERT_TRUE(StepUntil([&] { return !results.empty(); }));
  // A download from nothing also carries a Range header, which starts at byte 0.
  EXPECT_EQ(Ranges("/Game.zip"), std::vector<std::string>{"bytes=0-"});
  EXPECT_EQ(CountLogs("压缩包下载结果：True"), 1);
  ASSERT_TRUE(TextSeen("Downloading: "));
  // Searched from the end, because later stages write other texts to the same label.
  const auto last = std::find_if(texts.rbegin(), texts.rend(),
                                 [](const auto& t) { return t.starts_with("Downloading: "); });
  EXPECT_EQ(*last, "Downloading: 100.00%");
  EXPECT_TRUE(TextSeen("Decompressing resources"));
  EXPECT_TRUE(TextSeen("Unpacking:"));
  ExpectClosed(*screen, true);
  EXPECT_TRUE(screen->m_lineObj->ActiveSelf()) << "the progress line stays shown";
  ExpectExtracted(expected);
  EXPECT_FALSE(Access::CoroutineZip(*screen).IsRunning());

  // A restart finds the package in the cache: nothing to download, straight into the game.
  Relaunch();
  // This index separates the requests of the second launch from those of the first.
  const std::size_t requests = server.RequestLog().size();
  auto second = MakeScreen();
  bool asked = false;
  // Sampled in each frame, because a look at the end would miss a dialog that had come and gone.
  player->AddFrameHook([&] { asked = asked || DialogShown(*second); });
  ASSERT_TRUE(StepUntil([] { return engine::FindSceneObject("LoadImportantFunc") != nullptr; }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(CountLogs("Not found any download files !"), 1);
  for (std::size_t i = requests; i < server.RequestLog().size(); ++i) {
    EXPECT_FALSE(server.RequestLog()[i].path.ends_with(".bundle")) << server.RequestLog()[i].path;
  }
}

TEST_F(FirstInstallArchiveTest, TheQuestionAndTheRangeFollowTheLocalArchive) {
  const auto served = ServerFolder() / "Game.zip";
  WriteZip(served, Files(3, 200 * 1024));
  const std::string archive = ReadFile(served);
  const auto expected = ArchiveFiles(served);
  const auto larger = temp.Path() / "larger.zip";
  WriteZip(larger, Files(4, 250 * 1024));
  const std::string largerBytes = ReadFile(larger);

  struct Case {
    const char* name;
    std::string local; // the local "Game.zip" before the call; none when empty
    bool found;        // the question for a local file of the server's size
    bool progress;     // progress texts appear (the server sends bytes)
    const char* culture;
    const char* lastProgress;
    bool downloaded; // else the server's size differs from the local one and the download fails
  };
  // The local size decides: no file or a third of it asks to download the rest, the exact size
  // asks about extraction, and a larger file also gets the download question but then fails. The
  // German case also checks that the percentage follows the culture's decimal comma.
  const Case cases[] = {
      {"no local file", "", false, true, "en-US", "Downloading: 100.00%", true},
      {"a partial file", archive.substr(0, archive.size() / 3), false, true, "de-DE",
       "Downloading: 100,00%", true},
      {"a complete file", archive, true, false, "en-US", "", true},
      {"a larger file", largerBytes, false, false, "en-US", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Relaunch();
    results.clear();
    // The cache folder and the local archive can survive from the case before, so they are removed
    // first; otherwise an old file could decide the question or satisfy the extraction check.
    fs::remove_all(CacheFolder());
    fs::remove(LocalArchive());
    if (!c.local.empty()) {
      WriteFile(LocalArchive(), c.local);
    }
    engine::Culture::SetCurrent(c.culture);
    // Requests of earlier cases remain in the log, so the new one is counted from here.
    const std::size_t before = Ranges("/Game.zip").size();
    auto screen = Screen();
    screen->DowZIP(server.Url("/Game.zip"), Action());
    ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
    // Computed in double, because for the larger local file the difference is negative, where
    // size_t would wrap to a huge number.
    const double missing =
        static_cast<double>(archive.size()) - static_cast<double>(c.local.size());
    EXPECT_EQ(Question(*screen),
              c.found ? kFoundText : kNeedPrefix + Access::ByteConversion(*screen, missing));
    screen->m_UIUpdateConfirm->m_comfirmOk->Click();
    // The complete and the larger file both ask for a range that starts at or past the end of the
    // served file, so no bytes are left to fetch. What separates them is the size: equal counts as
    // downloaded, different as failed.
    if (!c.downloaded) {
      ASSERT_TRUE(StepUntil([&] { return CountLogs("压缩包下载结果：False") == 1; }));
      EXPECT_TRUE(results.empty()) << "a failed download reports nothing";
      EXPECT_EQ(ReadFile(LocalArchive()), c.local) << "the local archive is left as it was";
      EXPECT_EQ(Ranges("/Game.zip").back(), "bytes=" + std::to_string(c.local.size()) + "-");
      // The continue below skips the clearing at the end of the loop, so it is done here too.
      logs.clear();
      continue;
    }
    ASSERT_TRUE(StepUntil([&] { return !results.empty(); }));

    const auto ranges = Ranges("/Game.zip");
    ASSERT_EQ(ranges.size(), before + 1);
    EXPECT_EQ(ranges.back(), "bytes=" + std::to_string(c.local.size()) + "-");
    EXPECT_EQ(TextSeen("Downloading: "), c.progress);
    if (c.progress) {
      const auto last = std::find_if(texts.rbegin(), texts.rend(),
                                     [](const auto& t) { return t.starts_with("Downloading: "); });
      EXPECT_EQ(*last, c.lastProgress);
    }
    ExpectClosed(*screen, true);
    ExpectExtracted(expected);
    // Only the logs of this case count.
    logs.clear();
  }
}

TEST_F(FirstInstallArchiveTest, AFailedSizeCheckReportsFalseAtOnceWithoutAQuestion) {
  server.Head("/missing.zip", testing_support::TestServer::Respond(404, "no such file"));
  // The value abc is not a number, and the chunked answer has no length at all; both must fail
  // like the 404 and not pass as size 0.
  server.Head("/bad-length.zip", testing_support::TestServer::BadContentLength("", "abc"));
  // Chunked, so without any Content-Length.
  server.Head("/no-length.zip", testing_support::TestServer::Chunked("", "application/zip"));
  testing_support::TestServer closed;
  const std::string refused = closed.Url("/Game.zip");
  closed.Stop();
  struct Case {
    std::string url;
    const char* error; // the logged line, or its start when `prefixOnly`
    bool prefixOnly;
  };
  const Case cases[] = {
      {server.Url("/missing.zip"), "Error fetching file size: HTTP/1.1 404 Not Found", false},
      {server.Url("/bad-length.zip"), "Error fetching file size: Invalid Content-Length: value",
       false},
      {server.Url("/no-length.zip"), "Error fetching file size: ", false},
      {refused, "Error fetching file size: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Relaunch();
    results.clear();
    logs.clear();
    auto screen = Screen();
    screen->DowZIP(c.url, Action());
    ASSERT_TRUE(StepUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<bool>{false});
    // A refused connection adds its own wording to the line, so just the start is compared.
    if (c.prefixOnly) {
      EXPECT_EQ(CountLogsStartingWith(c.error), 1);
    } else {
      EXPECT_EQ(CountLogs(c.error, LogType::Error), 1);
    }
    // The action has already been called; the extra time is for a dialog that would open later.
    StepFor(0.2);
    EXPECT_FALSE(DialogShown(*screen));
    EXPECT_FALSE(Shown(screen->txtTips)) << "the tips stay hidden";
    EXPECT_TRUE(screen->m_lineObj->ActiveSelf());
    EXPECT_FALSE(engine::Preferences::HasKey("ZIP"));
  }
  EXPECT_TRUE(Ranges("/missing.zip").empty());
  EXPECT_TRUE(Ranges("/bad-length.zip").empty());
  EXPECT_TRUE(Ranges("/no-length.zip").empty());
}

TEST_F(FirstInstallArchiveTest,
       AFailedDownloadFallsBackToTheCacheOnlyInitialisationAndResumesLater) {
  const auto full = ServerFolder() / "full" / "Game.zip";
  fs::create_directories(full.parent_path());
  WriteZip(full, Files(3, 100 * 1024), true);
  const std::string archive = ReadFile(full);
  const std::size_t half = archive.size() / 2;
  // The same archive under another address whose transfer breaks off halfway.
  server.Head("/broken/Game.zip", testing_support::TestServer::Respond(200, archive));
  // HEAD promises the full size while GET breaks off at half, so the download fails after the
  // question has been confirmed.
  server.Get("/broken/Game.zip", testing_support::TestServer::DropAfter(archive, half));

  auto screen = Screen();
  screen->DowZIP(server.Url("/broken/Game.zip"), Action());
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  screen->m_UIUpdateConfirm->m_comfirmOk->Click();
  ASSERT_TRUE(StepUntil([&] { return CountLogs("压缩包下载结果：False") == 1; }));
  // Waits for either outcome of the initialisation by the common start of its messages; the next
  // check demands success.
  ASSERT_TRUE(StepUntil([&] { return CountLogsStartingWith("资源包初始化") > 0; }));
  EXPECT_EQ(CountLogs("资源包初始化成功！"), 1) << "the cache-only initialisation ran";
  EXPECT_EQ(CountLogs("开始网络加载"), 0) << "not the full one";
  StepFor(0.5);
  EXPECT_TRUE(results.empty()) << "a failed download reports nothing";
  EXPECT_FALSE(engine::Preferences::HasKey("ZIP"));
  ASSERT_TRUE(fs::exists(LocalArchive())) << "the partial archive stays";
  EXPECT_EQ(ReadFile(LocalArchive()), archive.substr(0, half));

  // A later call asks for the rest only.
  screen->DowZIP(server.Url("/full/Game.zip"), Action());
  // The same screen is used again, so a failed attempt must leave it able to start another one.
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  // The rest is size - half and not half: for an odd size of 101 the local part is 50 bytes and 51
  // are missing.
  EXPECT_EQ(Question(*screen),
            kNeedPrefix +
                Access::ByteConversion(*screen, static_cast<double>(archive.size() - half)));
  screen->m_UIUpdateConfirm->m_comfirmOk->Click();
  ASSERT_TRUE(StepUntil([&] { return !results.empty(); }));
  EXPECT_EQ(Ranges("/full/Game.zip"),
            std::vector<std::string>{"bytes=" + std::to_string(half) + "-"});
  ExpectClosed(*screen, true);
  ExpectExtracted(ArchiveFiles(full));
}

TEST_F(FirstInstallArchiveTest, CancelQuitsWithoutDownloading) {
  WriteZip(ServerFolder() / "Game.zip", Files(1));
  auto screen = Screen();
  screen->DowZIP(server.Url("/Game.zip"), Action());
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  // Quit is requested by the click itself; the following frames show that no GET is sent after it.
  ASSERT_TRUE(screen->m_UIUpdateConfirm->m_comfirmCancle->Click());
  EXPECT_TRUE(engine::Application::QuitRequested());
  StepFor(0.2);
  EXPECT_TRUE(Ranges("/Game.zip").empty());
  EXPECT_TRUE(results.empty());
}

TEST_F(FirstInstallArchiveTest, TheDefaultAddressIsTheServerHostWithGameZip) {
  WriteZip(ServerFolder() / "PC" / "Game.zip", Files(1));
  auto screen = Screen();
  Access::DowZip(*screen, Action());
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  // The one request is the HEAD, since the question is still open.
  EXPECT_EQ(server.RequestCount("/PC/Game.zip"), 1u);
  EXPECT_TRUE(Question(*screen).starts_with(kNeedPrefix));
}

TEST_F(FirstInstallArchiveTest, DestroyingTheScreenStopsTheDownload) {
  const std::string archive = Bytes(512 * 1024);
  server.Head("/stall/Game.zip", testing_support::TestServer::Respond(200, archive));
  // The 64 KB that arrive produce a progress text, and the stall then keeps the routine inside the
  // download when the screen is destroyed.
  server.Get("/stall/Game.zip", server.StallAfter(archive, 64 * 1024));
  auto screen = Screen();
  screen->DowZIP(server.Url("/stall/Game.zip"), Action());
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  screen->m_UIUpdateConfirm->m_comfirmOk->Click();
  ASSERT_TRUE(StepUntil([&] { return TextSeen("Downloading: "); }));
  // A copy of the handle, since the screen it comes from is about to be destroyed.
  const auto download = Access::CoroutineZip(*screen);
  ASSERT_TRUE(download.IsRunning());
  engine::Destroy(screen->Owner());
  player->Step();
  EXPECT_FALSE(download.IsRunning());
  StepFor(0.2);
  EXPECT_TRUE(results.empty());
  // Neither result is logged: the routine ends where it waits and does not reach that line.
  EXPECT_EQ(CountLogsStartingWith("压缩包下载结果："), 0);
  EXPECT_TRUE(fs::exists(LocalArchive())) << "what arrived stays for a later resume";
}

// ---- The extraction ----

TEST_F(FirstInstallArchiveTest, TheTargetIsThePackageCacheFolderOfTheDefaultPackage) {
  auto screen = Screen();
  const std::string folder = Access::GetSaveZipPath(*screen);
  // Checks the path in two ways: against the package manager's own answer and against the folder
  // names put together by hand.
  EXPECT_EQ(folder, engine::assets::PackageManager::DefaultCacheFolder("DefaultPackage"));
  EXPECT_EQ(fs::path(folder), CacheFolder());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Access::GetSaveZipPath(*screen), folder) << "an existing folder is fine";
}

TEST_F(FirstInstallArchiveTest, TwentyFiveFilesPauseOneFrameAfterEveryTenth) {
  const auto items = Files(25);
  WriteZip(LocalArchive(), items);
  auto screen = Screen();
  const auto folder = Access::GetSaveZipPath(*screen);
  const auto exists = [&](int i) {
    return fs::exists(CacheFolder() / ("Bundles/file" + std::to_string(i) + ".bundle"));
  };
  Access::StartUnzip(*screen, LocalArchive().string(), folder, Action());
  EXPECT_FALSE(exists(1)) << "the first frame opens nothing";
  struct Frame {
    int written;
    const char* text;
    float bar;
  };
  // The 25 files are written in groups of 10, 10 and 5: 10 / 25 is 40% and 20 / 25 is 80%. The
  // last group runs on into the closing steps in the same frame.
  const Frame frames[] = {{10, "Unpacking:40%", 0.4f}, {20, "Unpacking:80%", 0.8f}};
  for (const auto& f : frames) {
    player->Step();
    EXPECT_TRUE(exists(f.written));
    // The next file must still be missing, which fixes the group at ten exactly.
    EXPECT_FALSE(exists(f.written + 1));
    EXPECT_EQ(screen->text1->Text(), f.text);
    EXPECT_FLOAT_EQ(screen->Cheng->FillAmount(), f.bar);
    EXPECT_FALSE(engine::Preferences::HasKey("ZIP"));
    EXPECT_TRUE(results.empty());
  }
  player->Step();
  // The closing steps write an empty text last, so the percentage is the entry before it.
  EXPECT_EQ(texts[texts.size() - 2], "Unpacking:100%") << "the last percentage shown";
  ExpectClosed(*screen, true);
  std::map<std::string, std::string> expected;
  for (const auto& item : items) {
    expected[item.name] = item.content;
  }
  EXPECT_EQ(CachedFiles(), expected);
}

TEST_F(FirstInstallArchiveTest, FolderEntriesAreSkippedAndExistingFilesReplaced) {
  std::vector<Item> items = {{"dir", "", true}, {"dir/sub", "", true}, {"empty", "", true}};
  for (int i = 1; i <= 10; ++i) {
    // Odd numbers go to dir and even ones to dir/sub: 1 is dir/1.txt, 10 is dir/sub/10.txt.
    items.push_back(
        {(i % 2 ? "dir/" : "dir/sub/") + std::to_string(i) + ".txt", "file " + std::to_string(i)});
  }
  WriteZip(LocalArchive(), items, true);
  // Longer than its replacement, so that writing without truncation would leave a tail behind the
  // new text.
  WriteFile(CacheFolder() / "dir/1.txt", "an older and longer content");
  auto screen = Screen();
  Access::StartUnzip(*screen, LocalArchive().string(), Access::GetSaveZipPath(*screen), Action());
  player->Step();
  // Ten files of 13 entries: the folders are counted in the whole, not as written.
  EXPECT_EQ(screen->text1->Text(), "Unpacking:76%");
  // 10 / 13 is 76.9%, which the text cuts down to 76 while the bar keeps the fraction.
  EXPECT_FLOAT_EQ(screen->Cheng->FillAmount(), 10.0f / 13.0f);
  // The tenth file ends a group although no file follows it, so the closing steps need a further
  // frame.
  player->Step();
  ExpectClosed(*screen, true);
  EXPECT_FALSE(TextSeen("Unpacking:100%"));
  EXPECT_FALSE(fs::exists(CacheFolder() / "empty")) << "folders come from file paths only";
  EXPECT_EQ(ReadFile(CacheFolder() / "dir/1.txt"), "file 1");
  EXPECT_EQ(ReadFile(CacheFolder() / "dir/sub/10.txt"), "file 10");
}

TEST_F(FirstInstallArchiveTest, AnEmptyArchiveWritesNothingAndSucceeds) {
  // The end record of an archive without entries.
  WriteFile(LocalArchive(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // The record takes 4 + 18 = 22 bytes and names zero entries, so the closing steps come without a
  // percentage before them.
  auto screen = Screen();
  Access::StartUnzip(*screen, LocalArchive().string(), Access::GetSaveZipPath(*screen), Action());
  player->Step();
  ExpectClosed(*screen, true);
  EXPECT_TRUE(CachedFiles().empty());
  EXPECT_FALSE(TextSeen("Unpacking:"));
}

TEST_F(FirstInstallArchiveTest, ADamagedOrMissingArchiveFailsAfterTheClosingSteps) {
  const auto good = temp.Path() / "good.zip";
  WriteZip(good, {{"first.txt", "the first file"}, {"second.txt", Bytes(5000)}}, true);
  const std::string bytes = ReadFile(good);
  std::string badCrc = bytes;
  // Finds the stored bytes of the second file in the archive; this works because the entries are
  // not compressed. Flipping one bit leaves the structure intact and spoils the checksum of that
  // entry alone.
  const auto at = badCrc.find(Bytes(5000).substr(100, 16));
  ASSERT_NE(at, std::string::npos);
  badCrc[at] = static_cast<char>(badCrc[at] ^ 0x01);
  struct Case {
    const char* name;
    std::optional<std::string> archive; // none: no file at all
    bool firstStays;
  };
  // A zip archive's directory stands at its end, so the cut one cannot be opened and not even
  // first.txt comes out. The damaged one opens, and its first entry is written before the second
  // fails.
  const Case cases[] = {
      {"not an archive", std::string("this is not a zip archive, just text"), false},
      {"cut in half", bytes.substr(0, bytes.size() / 2), false},
      {"a damaged entry", badCrc, true},
      {"no archive", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Relaunch();
    results.clear();
    logs.clear();
    // The case before has set the key to 1, so it is removed to make the check in ExpectClosed
    // mean something.
    engine::Preferences::DeleteKey("ZIP");
    fs::remove_all(CacheFolder());
    if (c.archive) {
      WriteFile(LocalArchive(), *c.archive);
    }
    auto screen = Screen();
    Access::StartUnzip(*screen, LocalArchive().string(), Access::GetSaveZipPath(*screen), Action());
    player->Step();
    ExpectClosed(*screen, false);
    EXPECT_EQ(CountLogs("zipSuccessFalse"), 1);
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const auto& l) { return l.type == LogType::Exception; }),
              1)
        << "the error reaches the engine's log";
    // A damaged entry fails at its end, once its bytes are written; the package manager's hash
    // check drops such a file.
    EXPECT_EQ(fs::exists(CacheFolder() / "first.txt"), c.firstStays);
  }
}

TEST_F(FirstInstallArchiveTest, EntriesThatClimbOutOfTheTargetFolderAreRefused) {
  const auto outside = temp.Path() / "outside.txt";
  // The first two names end one level above the target folder, the third climbs three levels. The
  // checks further down look in places where such a file could land.
  const char* names[] = {"../outside.txt", "Bundles/../../outside.txt", "../../../outside.txt"};
  std::vector<std::string> cases(std::begin(names), std::end(names));
  cases.push_back(outside.string()); // an absolute name
  for (const auto& name : cases) {
    SCOPED_TRACE(name);
    Relaunch();
    results.clear();
    logs.clear();
    fs::remove_all(CacheFolder());
    // The refused entry stands between two plain ones, which shows that entries are handled in
    // order: good.txt is written, after.txt is not.
    WriteZip(LocalArchive(), {{"good.txt", "good"}, {name, "escaped"}, {"after.txt", "after"}});
    auto screen = Screen();
    Access::StartUnzip(*screen, LocalArchive().string(), Access::GetSaveZipPath(*screen), Action());
    player->Step();
    ExpectClosed(*screen, false);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(DataFolder() / "outside.txt"));
    EXPECT_FALSE(fs::exists(DataFolder() / engine::assets::PackageManager::kCacheRootFolderName /
                            "outside.txt"));
    EXPECT_EQ(ReadFile(CacheFolder() / "good.txt"), "good") << "what was written stays";
    EXPECT_FALSE(fs::exists(CacheFolder() / "after.txt")) << "the extraction stops";
    EXPECT_EQ(CountLogsStartingWith("IOException"), 1);
  }
  // A name that climbs and comes back stays inside and is extracted.
  Relaunch();
  results.clear();
  // Resolved, the name is inside.txt in the target folder, so what counts is the resulting path
  // and not the dots in the name.
  WriteZip(LocalArchive(), {{"Bundles/../inside.txt", "inside"}});
  auto screen = Screen();
  Access::StartUnzip(*screen, LocalArchive().string(), Access::GetSaveZipPath(*screen), Action());
  player->Step();
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(ReadFile(CacheFolder() / "inside.txt"), "inside");
}

TEST_F(FirstInstallArchiveTest, StoppingTheExtractionInItsFirstFrameDoesNothing) {
  WriteZip(LocalArchive(), Files(3));
  auto screen = Screen();
  const auto handle = Access::StartUnzip(*screen, LocalArchive().string(),
                                         Access::GetSaveZipPath(*screen), Action());
  // The routine is stopped at its first wait, before it has opened the archive or taken on the
  // closing steps, so archive, key and action are untouched.
  screen->StopRoutine(handle);
  StepFor(0.1);
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(fs::exists(LocalArchive()));
  EXPECT_FALSE(engine::Preferences::HasKey("ZIP"));
  EXPECT_TRUE(CachedFiles().empty());
  EXPECT_EQ(CountLogsStartingWith("zipSuccess"), 0);
}

TEST_F(FirstInstallArchiveTest, StoppingTheExtractionAfterATenthFileRunsTheClosingSteps) {
  WriteZip(LocalArchive(), Files(25));
  auto screen = Screen();
  const auto handle = Access::StartUnzip(*screen, LocalArchive().string(),
                                         Access::GetSaveZipPath(*screen), Action());
  player->Step();
  ASSERT_EQ(screen->text1->Text(), "Unpacking:40%");
  // The closing steps run inside StopRoutine, since the checks follow without another frame. They
  // report false, and the ten files already written are kept.
  screen->StopRoutine(handle);
  ExpectClosed(*screen, false);
  EXPECT_EQ(CachedFiles().size(), 10u);

  // Destroyed with its screen: the widgets are gone, the rest of the closing steps still run.
  Relaunch();
  results.clear();
  logs.clear();
  engine::Preferences::DeleteKey("ZIP");
  WriteZip(LocalArchive(), Files(25));
  auto second = Screen();
  Access::StartUnzip(*second, LocalArchive().string(), Access::GetSaveZipPath(*second), Action());
  player->Step();
  engine::Destroy(second->Owner());
  player->Step();
  // ExpectClosed reads widgets that go with the screen, so this part checks the action, key,
  // archive and log directly.
  EXPECT_FALSE(engine::IsLive(second));
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(engine::Preferences::GetInt("ZIP"), 1);
  EXPECT_FALSE(fs::exists(LocalArchive()));
  EXPECT_EQ(CountLogs("zipSuccessFalse"), 1);
}

TEST_F(FirstInstallArchiveTest, AWidgetDestroyedDuringTheExtractionLeavesTheClosingStepsWhole) {
  struct Case {
    const char* widget;
    std::function<std::shared_ptr<engine::SceneObject>(const NewUIUpdate&)> object;
    bool ok; // the extraction itself completes: it reports to the other two only at the end
  };
  // The first two widgets are written after a group of ten, so the next progress report fails on a
  // destroyed one. The tips are not touched before the closing steps, so their loss does not
  // disturb the extraction.
  const Case cases[] = {
      {"text1", [](const NewUIUpdate& s) { return s.text1->Owner(); }, false},
      {"Cheng", [](const NewUIUpdate& s) { return s.Cheng->Owner(); }, false},
      {"txtTips", [](const NewUIUpdate& s) { return s.txtTips->Owner(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    Relaunch();
    results.clear();
    logs.clear();
    engine::Preferences::DeleteKey("ZIP");
    fs::remove_all(CacheFolder());
    WriteZip(LocalArchive(), Files(25));
    auto screen = Screen();
    Access::StartUnzip(*screen, LocalArchive().string(), Access::GetSaveZipPath(*screen), Action());
    player->Step();
    ASSERT_EQ(CachedFiles().size(), 10u);
    // The pointer keeps the object in memory, so that IsLive can be asked about it after the
    // destruction.
    const auto gone = c.object(*screen);
    engine::Destroy(gone);
    ASSERT_TRUE(StepUntil([&] { return !results.empty(); }, 1.0));

    EXPECT_TRUE(engine::IsLive(screen));
    EXPECT_FALSE(engine::IsLive(gone));
    EXPECT_EQ(results, std::vector<bool>{c.ok});
    EXPECT_EQ(engine::Preferences::GetInt("ZIP"), 1);
    EXPECT_FALSE(fs::exists(LocalArchive()));
    EXPECT_EQ(CountLogs(c.ok ? "zipSuccessTrue" : "zipSuccessFalse"), 1);
    // The widgets still there are reset.
    if (engine::IsLive(screen->Cheng)) {
      EXPECT_FLOAT_EQ(screen->Cheng->FillAmount(), 0.0f);
    }
    if (engine::IsLive(screen->txtTips)) {
      EXPECT_TRUE(Shown(screen->txtTips));
    }
    if (engine::IsLive(screen->text1)) {
      EXPECT_EQ(screen->text1->Text(), "");
    }
    // Only the extraction's own error is reported, and it names the widget it missed.
    std::vector<std::string> errors;
    for (const auto& line : logs) {
      if (line.type == LogType::Exception || line.type == LogType::Error) {
        errors.push_back(line.text);
      }
    }
    // A missing tips widget is passed over silently in the closing steps; for the other two the
    // extraction's error must be the single entry.
    if (c.ok) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(std::string("'") + c.widget + "'"), std::string::npos) << errors[0];
    }
  }
}

} // namespace
