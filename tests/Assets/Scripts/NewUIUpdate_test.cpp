/*
 * Exercises the launcher's update screen against a test server, a cache folder and a simulated
 * player whose clock moves only when a test steps it. A typical test writes a package, makes the
 * screen, steps until a dialog, log line or entry object appears, then checks widgets, logs and
 * server requests. Other tests call the screen's text, host and decryption helpers directly, or
 * fill the cache first and call EnterGame themselves. Package manager, preferences, culture and
 * module list are reached through static calls, so what one screen sets up is still there for the
 * next one in the same run.
 */
#include "Assets/Scripts/NewUIUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "Assets/Scripts/LoadDll.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/file_system_parameters.h"
#include "engine/assets/package_manager.h"
#include "engine/assets/scramble.h"
#include "engine/content/type_registry.h"
#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/scene.h"
#include "tests/Assets/Scripts/LauncherTestSupport.h"

/// Reaches the screen's private operations and nested services.
struct NewUIUpdateTestAccess {
  static std::string ByteConversion(NewUIUpdate& screen, double length) {
    return screen.ByteConversion(length);
  }
  // The argument has no influence on the result: the host test gets the base address plus the
  // platform folder although this text is passed in.
  static std::string GetHttpIp(NewUIUpdate& screen) { return screen.GetHttpIp("ignored"); }
  static std::string GetHttpIp1(NewUIUpdate& screen) { return screen.GetHttpIp1("ignored"); }
  static void Progress(NewUIUpdate& screen, const engine::assets::DownloadProgressRecord& record) {
    screen.OnDownloadProgressUpdateFunction(record);
  }
  static bool WindowOpen(const NewUIUpdate& screen) { return screen.lineB; }
  static int TapCount(const NewUIUpdate& screen) { return screen.lineCount; }
  // The override is a static of the screen class, so it applies to every screen and outlives them.
  // An empty vector is not the same as nullopt: it means a list with no modules, while nullopt
  // removes the override.
  static void ModuleList(std::optional<std::vector<std::string>> list) {
    NewUIUpdate::moduleListOverride_ = std::move(list);
  }
  // The nested service types are private to the screen, so tests get them only as the interface
  // the package manager takes.
  static std::shared_ptr<engine::assets::IRemoteServices> Remote(const std::string& main,
                                                                 const std::string& fallback) {
    return std::make_shared<NewUIUpdate::RemoteServices>(main, fallback);
  }
  static std::shared_ptr<engine::assets::IDecryptionServices> StreamDecryption() {
    return std::make_shared<NewUIUpdate::FileStreamDecryption>();
  }
  static std::shared_ptr<engine::assets::IDecryptionServices> OffsetDecryption() {
    return std::make_shared<NewUIUpdate::FileOffsetDecryption>();
  }
  static std::uint32_t ReadBufferSize() {
    return NewUIUpdate::FileStreamDecryption::GetManagedReadBufferSize();
  }
  static std::uint64_t FileOffset() { return NewUIUpdate::FileOffsetDecryption::GetFileOffset(); }
};

namespace {

namespace fs = std::filesystem;
using Access = NewUIUpdateTestAccess;
using engine::LogType;
using engine::assets::OperationStatus;
using engine::assets::PackageManager;
using launcher_test::kInitText;
using launcher_test::ModuleImageOf;
using launcher_test::PackageContent;

constexpr const char* kEntryName = "LoadImportantFunc";

class NewUIUpdateTest : public launcher_test::LauncherFixture {
protected:
  // The static module list would otherwise leak into the next test of the same process, which
  // would then load that list instead of the settings or built-in one.
  void TearDown() override {
    Access::ModuleList(std::nullopt);
    LauncherFixture::TearDown();
  }

  // A SceneObject pointer matches this overload and the template below equally well, and the
  // non-template one wins. Any other pointer goes through the component's owner. Both read the
  // object's own flag, not whether its parents are active.
  static bool Shown(const std::shared_ptr<engine::SceneObject>& object) {
    return object->ActiveSelf();
  }
  template <class C> static bool Shown(const std::shared_ptr<C>& component) {
    return component->Owner()->ActiveSelf();
  }
  static bool EntryExists() { return engine::FindSceneObject(kEntryName) != nullptr; }
  static bool DialogShown(const NewUIUpdate& screen) {
    return screen.m_UIUpdateConfirm->m_comfirmWin->ActiveSelf();
  }

  /// The distinct successive values of the screen's bar, sampled at the start of every frame.
  void TrackBar(const std::shared_ptr<NewUIUpdate>& screen) {
    // The hook holds a shared pointer to the screen and a raw pointer to the fixture, so it must
    // not run after the fixture is gone. Its samples decide what the tests can see: a value that
    // is set and replaced between two frame starts is never recorded.
    player->AddFrameHook([this, screen] {
      const float value = screen->Cheng->FillAmount();
      // Only a change from the previous sample is stored: 0, 0, 0.1, 0.1, 0.2 becomes {0, 0.1,
      // 0.2}. A value that comes back later is stored again, so a bar that jumped backwards would
      // show up.
      if (bar.empty() || bar.back() != value) {
        bar.push_back(value);
      }
      // Both flags stick once set, which lets a test prove that something was not shown at any
      // sampled frame, not just at the end.
      dialogSeen = dialogSeen || DialogShown(*screen);
      lineSeen = lineSeen || Shown(screen->m_lineObj);
    });
  }

  /// Requests whose path ends in ".bundle".
  std::size_t BundleRequests() const {
    std::size_t n = 0;
    for (const auto& request : server.RequestLog()) {
      // Repeated requests for one file count each time, so a retry makes the total larger than the
      // number of bundles.
      n += request.path.ends_with(".bundle") ? 1 : 0;
    }
    return n;
  }

  /// Brings the package up to date through the package manager directly, as a finished road
  /// would have, without any screen.
  void PreparePackage() {
    // The order is fixed: each step needs the result of the one before, from the initialised
    // package through its version and manifest to the downloader. An ASSERT that fails in here
    // returns from this helper only; the calling test carries on with an incomplete package.
    PackageManager::Initialize();
    auto package = PackageManager::CreatePackage(NewUIUpdate::kPackageName);
    engine::assets::HostPlayModeParameters parameters;
    const std::string host = server.Url("/PC");
    // Main and fallback address are the same host, so both lead to the one test server.
    parameters.cacheFileSystemParameters =
        engine::assets::FileSystemParameters::MakeCacheFileSystemParameters(
            Access::Remote(host, host), Access::StreamDecryption());
    auto init = package->InitializeAsync(parameters);
    // Operations advance as frames are stepped, so a plain wait without stepping would not finish.
    ASSERT_TRUE(StepUntil([&] { return init->IsDone(); }));
    ASSERT_EQ(init->Status(), OperationStatus::Succeed) << init->Error();
    auto version = package->RequestPackageVersionAsync(true, 60);
    ASSERT_TRUE(StepUntil([&] { return version->IsDone(); }));
    ASSERT_EQ(version->Status(), OperationStatus::Succeed) << version->Error();
    auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
    ASSERT_TRUE(StepUntil([&] { return manifest->IsDone(); }));
    ASSERT_EQ(manifest->Status(), OperationStatus::Succeed) << manifest->Error();
    auto downloader = package->CreateResourceDownloader(16, 3, 180);
    // Creating the downloader starts nothing by itself; the download begins with this call.
    downloader->BeginDownload();
    ASSERT_TRUE(StepUntil([&] { return downloader->IsDone(); }));
    ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  }

  std::vector<float> bar;
  bool dialogSeen = false;
  bool lineSeen = false;
};

// ---- The screen's own life ----

TEST_F(NewUIUpdateTest, StartHidesThePanelsShowsTheTipsAndStoresTheDefaultLanguage) {
  auto screen = MakeScreen();
  // The screen's start runs in the first stepped frame, not in MakeScreen, so the checks have to
  // come after this step.
  player->Step();
  EXPECT_FALSE(Shown(screen->iLine));
  EXPECT_FALSE(Shown(screen->m_sl));
  EXPECT_FALSE(Shown(screen->m_lineObj));
  EXPECT_TRUE(Shown(screen->txtTips));
  EXPECT_EQ(screen->txtTips->Text(), kInitText);
  EXPECT_EQ(engine::Preferences::GetString("Language"), "tcn");
  // Start wires only the line button at run time; the two language buttons get no run-time
  // listener from it.
  EXPECT_EQ(screen->m_tcnB->onClick.RuntimeListenerCount(), 0u);
  EXPECT_EQ(screen->m_krnB->onClick.RuntimeListenerCount(), 0u);
  EXPECT_EQ(screen->btnLine->onClick.RuntimeListenerCount(), 1u);
  EXPECT_EQ(CountLogs("当前语言地区：en-US"), 1);
  EXPECT_EQ(CountLogs("当前语言：English (United States)"), 1);
  EXPECT_EQ(CountLogs("当前地区：English (United States)"), 1);
}

TEST_F(NewUIUpdateTest, AStoredLanguageIsKeptAndNotWrittenAgain) {
  engine::Preferences::SetString("Language", "krn");
  const auto file = fs::path(engine::Preferences::FilePath());
  // Writing the same language again would leave the stored string equal, so the file's
  // modification time is compared as well. The time is taken after SetString and before the screen
  // exists.
  const auto written = fs::last_write_time(file);
  auto screen = MakeScreen();
  player->Step();
  EXPECT_EQ(engine::Preferences::GetString("Language"), "krn");
  EXPECT_EQ(fs::last_write_time(file), written);
}

TEST_F(NewUIUpdateTest, InitialisationAndLoadingAnimationStartAfterTheirDelays) {
  constexpr double kDt = 0.25; // exact in binary, so the strict comparisons are sharp
  player->Step(kDt);
  auto screen = MakeScreen();
  player->Step(kDt); // start frame: start time T
  EXPECT_EQ(CountLogs("开始网络加载"), 0);
  player->Step(kDt); // T + 0.25
  player->Step(kDt); // T + 0.5: not more than 0.5 s yet
  EXPECT_EQ(CountLogs("开始网络加载"), 0);
  player->Step(kDt); // T + 0.75: initialisation starts, at T2
  EXPECT_EQ(CountLogs("开始网络加载"), 1);
  EXPECT_TRUE(Shown(screen->m_lineObj));

  // The count is taken before the animation can arrive, so the later checks are relative to
  // whatever children the root already has.
  const auto root = screen->UIRoot->GetNode();
  const int children = root->ChildCount();
  StepFor(1.0, kDt); // T2 + 1.0: not more than 1.0 s yet
  player->Step(kDt); // T2 + 1.25: the animation's load is asked for
  EXPECT_EQ(root->ChildCount(), children);
  player->Step(kDt); // the load completes: the animation is placed
  ASSERT_EQ(root->ChildCount(), children + 1);
  const auto animation = root->GetChild(1);
  EXPECT_EQ(animation->GetName(), "LoadingAnimation");
  EXPECT_EQ(animation->LocalScale(), (engine::Vec3{1, 1, 1}));
  EXPECT_EQ(animation->LocalPosition(), (engine::Vec3{0, 0, 0}));
  ASSERT_TRUE(screen->audioSource);
  EXPECT_EQ(screen->audioSource->Owner(), animation->Owner());
  EXPECT_TRUE(screen->audioSource->IsPlaying());
  // Eight more frames, enough for a delay check that fires repeatedly to add a second animation or
  // a second start line.
  StepFor(2.0, kDt);
  EXPECT_EQ(root->ChildCount(), children + 1) << "the animation starts once";
  EXPECT_EQ(CountLogs("开始网络加载"), 1) << "the initialisation starts once";
}

TEST_F(NewUIUpdateTest, AMissingLoadingAnimationShowsNothing) {
  // The resource has to be gone before the screen asks for it, which happens only after the two
  // delays.
  fs::remove(AppFolder() / "Resources" / "NewUIUpdate_LoadingAnimation.json");
  auto screen = MakeScreen();
  const int children = screen->UIRoot->GetNode()->ChildCount();
  // Three seconds cover the 0.5 s before initialisation, the further 1.0 s before the animation
  // and its load, so an unchanged child count does not just mean that it was too early.
  StepFor(3.0);
  EXPECT_EQ(screen->UIRoot->GetNode()->ChildCount(), children);
  EXPECT_FALSE(screen->audioSource);
}

TEST_F(NewUIUpdateTest, NineTapsInOneWindowOpenTheRoutePanel) {
  struct Case {
    const char* name;
    int tapsBeforePause; // taps 0.25 s apart from the window's opening tap
    double pause;        // seconds after those taps
    int tapsAfterPause;
    bool opens;
    bool windowOpenAtEnd;
    int countAtEnd;
  };
  // The tap that opens the window is not counted itself. Eight taps therefore leave a count of 7,
  // and the ninth brings it to 8, which shows the panel and sets the count back to 0 while the
  // window stays open.
  const Case cases[] = {
      {"nine taps within 3 s", 9, 0, 0, true, true, 0},
      {"eight taps", 8, 0, 0, false, true, 7},
      {"ninth tap after the window closed", 8, 3.0, 1, false, true, 0},
      {"ninth tap just before the window closes", 8, 0.75, 1, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row begins with a new launch and a new screen, so taps and window time from the row
    // before do not carry over.
    Relaunch();
    player->Step(0.25);
    auto screen = MakeScreen();
    player->Step(0.25);
    for (int i = 0; i < c.tapsBeforePause; ++i) {
      ASSERT_TRUE(screen->btnLine->Click());
      // Time also passes after the last tap of the loop. With eight taps the clock stands 2.0 s
      // after the first one, so a 0.75 s pause puts the ninth at 2.75 s, inside the window, and a
      // 3.0 s pause puts it at 5.0 s, where it opens a new window with count 0.
      player->Step(0.25);
    }
    StepFor(c.pause, 0.25);
    for (int i = 0; i < c.tapsAfterPause; ++i) {
      ASSERT_TRUE(screen->btnLine->Click());
    }
    // No frame is stepped after the last tap in the rows with a pause, so the panel has to open
    // within the click itself.
    EXPECT_EQ(Shown(screen->iLine), c.opens);
    EXPECT_EQ(Access::WindowOpen(*screen), c.windowOpenAtEnd);
    EXPECT_EQ(Access::TapCount(*screen), c.countAtEnd);
  }
}

TEST_F(NewUIUpdateTest, TheGestureWindowClosesThreeSecondsAfterItsFirstTapAndCanOpenAgain) {
  player->Step(0.25);
  auto screen = MakeScreen();
  player->Step(0.25);
  ASSERT_TRUE(screen->btnLine->Click());
  // Two clicks in the same frame are two taps: the first opens the window, the second makes the
  // count 1.
  ASSERT_TRUE(screen->btnLine->Click());
  EXPECT_TRUE(Access::WindowOpen(*screen));
  EXPECT_EQ(Access::TapCount(*screen), 1);
  StepFor(2.75, 0.25);
  EXPECT_TRUE(Access::WindowOpen(*screen)) << "2.75 s after the first tap";
  player->Step(0.25);
  EXPECT_FALSE(Access::WindowOpen(*screen)) << "3 s after the first tap";
  EXPECT_EQ(Access::TapCount(*screen), 0);

  // A full gesture opens the panel; eight further taps in the same window show it again.
  for (int i = 0; i < 9; ++i) {
    screen->btnLine->Click();
  }
  ASSERT_TRUE(Shown(screen->iLine));
  screen->iLine->btnClose->Click();
  ASSERT_FALSE(Shown(screen->iLine));
  // No time has passed since the gesture, and closing the panel does not close the window. All
  // eight taps are therefore counted, the opening tap is not needed again, and the eighth shows
  // the panel once more.
  for (int i = 0; i < 8; ++i) {
    screen->btnLine->Click();
  }
  EXPECT_TRUE(Shown(screen->iLine));
  EXPECT_EQ(Access::TapCount(*screen), 0) << "the count restarts";
}

TEST_F(NewUIUpdateTest, DestructionRemovesOnlyTheRunTimeListenersOfTheButtons) {
  auto screen = MakeScreen();
  player->Step();
  int calls = 0;
  for (const auto& button : {screen->m_tcnB, screen->m_krnB, screen->m_fixbtn}) {
    // A run-time listener and a persistent one are put on each button so that the two kinds can be
    // told apart after destruction: the first must be gone, the second must remain.
    button->onClick.AddListener([&calls] { ++calls; });
    button->onClick.AddPersistentListener([&calls] { calls += 100; });
  }
  // The test still holds a pointer to the screen, so its buttons can be inspected afterwards.
  // Holding it does not keep the screen live, as the last check shows.
  engine::Destroy(screen->Owner());
  player->Step();
  for (const auto& button : {screen->m_tcnB, screen->m_krnB, screen->m_fixbtn}) {
    EXPECT_EQ(button->onClick.RuntimeListenerCount(), 0u);
    EXPECT_EQ(button->onClick.PersistentListenerCount(), 1u);
  }
  EXPECT_FALSE(engine::IsLive(screen));
}

// ---- Texts and hosts ----

TEST_F(NewUIUpdateTest, SizeTextsFollowTheTableAndTheCulture) {
  auto screen = MakeScreen();
  struct Case {
    double bytes;
    const char* text;
  };
  // Ties go to the even neighbour: 1.5 KB and 2.5 KB both give 2KB, and 1.125 MB gives 1.12MB.
  // These inputs are exact in binary, so they are true ties. The unit is picked before rounding,
  // which is why one byte below 1 MB reads 1024KB and not 1MB. KB has no decimals; MB and GB have
  // up to two, without trailing zeros.
  const Case cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1KB"},
      {1.5 * 1024, "2KB"},
      {2.5 * 1024, "2KB"},
      {1048576 - 1, "1024KB"},
      {1048576, "1MB"},
      {1.125 * 1048576, "1.12MB"},
      {1.5 * 1048576, "1.5MB"},
      {1073741824.0 - 1, "1024MB"},
      {1073741824.0, "1GB"},
      {1.5 * 1073741824.0, "1.5GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Access::ByteConversion(*screen, c.bytes), c.text) << c.bytes;
  }
  // The decimal separator follows the current culture at the time of the call, so the same screen
  // now writes a comma. Whole numbers look the same in both cultures.
  engine::Culture::SetCurrent("de-DE");
  EXPECT_EQ(Access::ByteConversion(*screen, 1.5 * 1048576), "1,5MB");
  EXPECT_EQ(Access::ByteConversion(*screen, 1.125 * 1073741824.0), "1,12GB");
  EXPECT_EQ(Access::ByteConversion(*screen, 1023), "1023B");
}

TEST_F(NewUIUpdateTest, ProgressTextIsFormattedByTheLabelWithAPointInEveryCulture) {
  auto screen = MakeScreen();
  struct Case {
    float progress;
    int done;
    int total;
    const char* text;
  };
  // The fraction is turned into a percentage with two decimals: 0.123456 is 12.3456 percent and is
  // shown as 12.35%. The bar takes the unrounded fraction.
  const Case cases[] = {
      {0.0f, 0, 12, "Downloading: 0.00% (0/12)"},
      {0.5f, 3, 10, "Downloading: 50.00% (3/10)"},
      {0.123456f, 1, 3, "Downloading: 12.35% (1/3)"},
      {1.0f, 12, 12, "Downloading: 100.00% (12/12)"},
  };
  // Unlike the size texts, this text keeps its decimal point under de-DE, so the expected strings
  // are the same in both rounds.
  for (const char* culture : {"en-US", "de-DE"}) {
    engine::Culture::SetCurrent(culture);
    for (const auto& c : cases) {
      engine::assets::DownloadProgressRecord record;
      record.progress = c.progress;
      record.currentDownloadCount = c.done;
      record.totalDownloadCount = c.total;
      Access::Progress(*screen, record);
      EXPECT_EQ(screen->text1->Text(), c.text) << culture;
      EXPECT_FLOAT_EQ(screen->Cheng->FillAmount(), c.progress);
    }
  }
}

TEST_F(NewUIUpdateTest, HostsAreTheBaseAddressWithThePlatformFolder) {
  auto screen = MakeScreen();
  const std::string base = server.Url("");
  struct Case {
    engine::RuntimePlatform platform;
    const char* folder;
    int errorLines; // the fallback host logs the base address as an error off the known folders
  };
  const Case cases[] = {
      {engine::RuntimePlatform::Android, "/Android", 0},
      {engine::RuntimePlatform::IPhone, "/IPhone", 0},
      {engine::RuntimePlatform::WebGL, "/WebGL", 0},
      {engine::RuntimePlatform::Other, "/PC", 1},
  };
  for (const auto& c : cases) {
    // One screen serves all rows, so the platform has to be read at each call and not remembered
    // from the screen's creation.
    engine::Application::Platform(c.platform);
    // The log counts below are per row; without clearing, lines from earlier platforms would add
    // up.
    logs.clear();
    EXPECT_EQ(Access::GetHttpIp(*screen), base + c.folder);
    EXPECT_EQ(Access::GetHttpIp1(*screen), base + c.folder);
    // Each of the two host calls logs the base address once.
    EXPECT_EQ(CountLogs(base, LogType::Log), 2);
    EXPECT_EQ(CountLogs(base, LogType::Error), c.errorLines);
  }
}

TEST_F(NewUIUpdateTest, RemoteServicesJoinTheHostAndTheFileName) {
  const auto same = Access::Remote("http://h/PC", "http://h/PC");
  EXPECT_EQ(same->GetRemoteMainURL("DefaultPackage.version"), "http://h/PC/DefaultPackage.version");
  EXPECT_EQ(same->GetRemoteFallbackURL("DefaultPackage.version"),
            same->GetRemoteMainURL("DefaultPackage.version"));
  // Exactly one slash is put between host and name, so an empty name leaves the host with a
  // trailing slash.
  EXPECT_EQ(same->GetRemoteMainURL(""), "http://h/PC/");
  EXPECT_EQ(same->GetRemoteMainURL("a b?.bundle"), "http://h/PC/a b?.bundle") << "no encoding";
  const auto two = Access::Remote("http://main", "http://fallback");
  EXPECT_EQ(two->GetRemoteMainURL("x"), "http://main/x");
  EXPECT_EQ(two->GetRemoteFallbackURL("x"), "http://fallback/x");
}

// ---- Bundle services ----

TEST_F(NewUIUpdateTest, FileStreamDecryptionLoadsScrambledBundlesAndHandsOverTheStream) {
  engine::assets::BundleWriter writer("b");
  writer.AddTextAsset("greeting", std::string_view("hello"));
  auto bytes = writer.ToBytes();
  // The checksum has to be taken here, because XorBytes below changes the buffer in place. The
  // file on disk is scrambled while the CRC describes the plain bundle, so the loader must check
  // it after decoding.
  const auto crc =
      static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<unsigned>(bytes.size())));
  engine::assets::XorBytes(bytes, BundleStream::KEY);
  const auto path = temp.Path() / "b.bundle";
  testing_support::WriteFile(path, std::string(bytes.begin(), bytes.end()));

  const auto services = Access::StreamDecryption();
  EXPECT_EQ(Access::ReadBufferSize(), 1024u);
  const engine::assets::DecryptFileInfo info{"b", path.string(), crc};
  auto loaded = services->LoadAssetBundle(info);
  ASSERT_TRUE(loaded.bundle);
  EXPECT_TRUE(loaded.bundle->Contains("greeting"));
  ASSERT_TRUE(loaded.stream);
  EXPECT_TRUE(dynamic_cast<BundleStream*>(loaded.stream.get()) != nullptr);
  EXPECT_TRUE(loaded.stream->CanRead()) << "the stream stays open for the package manager";

  // Flipping the lowest bit guarantees a CRC that differs from the right one, whatever that is.
  auto wrongCrc = services->LoadAssetBundle({"b", path.string(), crc ^ 1u});
  EXPECT_FALSE(wrongCrc.bundle);
  EXPECT_TRUE(wrongCrc.stream) << "the stream is handed over also without a bundle";

  // The local result keeps both request and stream in scope until the request is done, since the
  // bundle's bytes come through that stream.
  auto async = services->LoadAssetBundleAsync(info);
  ASSERT_TRUE(async.request);
  ASSERT_TRUE(async.stream);
  ASSERT_TRUE(StepUntil([&] { return async.request->IsDone(); }, 1));
  EXPECT_TRUE(async.request->Bundle());

  // A missing file throws here, whereas the offset service below returns a result without a
  // bundle.
  EXPECT_THROW((void)services->LoadAssetBundle({"b", (temp.Path() / "none").string(), 0}),
               engine::FileNotFoundError);
  EXPECT_THROW((void)services->ReadFileData(info), engine::NotImplementedError);
  EXPECT_THROW((void)services->ReadFileText(info), engine::NotImplementedError);
}

TEST_F(NewUIUpdateTest, FileOffsetDecryptionLoadsPlainBundlesAtTheBuildOffset) {
  engine::assets::BundleWriter writer("o");
  writer.AddTextAsset("text", std::string_view("plain"));
  const auto bytes = writer.ToBytes();
  const std::uint64_t offset = Access::FileOffset();
  EXPECT_EQ(offset, engine::hotupdate::BuildConstants::kOffsetBundleOffset);
  // The file is laid out as filler followed by the unscrambled bundle, so it loads only if reading
  // starts exactly at the offset the service reports.
  std::string file(offset, 'x');
  file.append(bytes.begin(), bytes.end());
  const auto path = temp.Path() / "o.assetbundle";
  testing_support::WriteFile(path, file);

  const auto services = Access::OffsetDecryption();
  // The bundle loads although the info carries 0 in place of a computed CRC.
  auto loaded = services->LoadAssetBundle({"o", path.string(), 0});
  ASSERT_TRUE(loaded.bundle);
  EXPECT_TRUE(loaded.bundle->Contains("text"));
  // This service hands over no stream, so there is none for the caller to keep open.
  EXPECT_FALSE(loaded.stream);
  auto async = services->LoadAssetBundleAsync({"o", path.string(), 0});
  ASSERT_TRUE(async.request);
  EXPECT_FALSE(async.stream);
  ASSERT_TRUE(StepUntil([&] { return async.request->IsDone(); }, 1));
  EXPECT_TRUE(async.request->Bundle());
  // A missing file is reported by an empty bundle and not by an exception.
  EXPECT_FALSE(services->LoadAssetBundle({"o", (temp.Path() / "none").string(), 0}).bundle);
  EXPECT_THROW((void)services->ReadFileData({"o", path.string(), 0}), engine::NotImplementedError);
}

// ---- The module list ----

TEST_F(NewUIUpdateTest, TheModuleListIsTheSettingsListOrThirteenBuiltInNames) {
  const auto& builtin = NewUIUpdate::BuiltinAotModuleFileNames();
  EXPECT_EQ(builtin.size(), 13u);
  EXPECT_TRUE(std::is_sorted(builtin.begin(), builtin.end())) << "ordinal order";
  EXPECT_NE(std::find(builtin.begin(), builtin.end(), "AOTScript.dll"), builtin.end());
  // The addresses are compared, not the contents: without settings the built-in list itself is
  // returned, not a copy.
  EXPECT_EQ(&NewUIUpdate::AotModuleFileNames(), &builtin);
  // The names are given in reverse order on purpose of the next check: a settings list replaces
  // the built-in one and keeps its own order, without sorting.
  UseSettings({{"aotModules", nlohmann::json::array({"B.dll", "A.dll"})}});
  EXPECT_EQ(NewUIUpdate::AotModuleFileNames(), (std::vector<std::string>{"B.dll", "A.dll"}));
}

// ---- The resource update road ----

TEST_F(NewUIUpdateTest, FirstLaunchAsksDownloadsEverythingAndEntersTheGameThenASecondFindsAll) {
  UseSettings({{"aotModules", nlohmann::json::array({"A.dll", "B.dll"})}});
  const auto manifest =
      WritePackage({{{"A.dll", ModuleImageOf("A.dll")}, {"B.dll", ModuleImageOf("B.dll")}}});
  auto screen = MakeScreen();
  TrackBar(screen);
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  player->Step(); // the bar's last value is sampled at the start of a frame
  // The list must match exactly, so it also shows that the bar does not move backwards and takes
  // no other sampled value up to the dialog.
  EXPECT_EQ(bar, (std::vector<float>{0.0f, 0.1f, 0.2f, 0.4f, 1.0f}));
  EXPECT_EQ(CountLogs("开始网络加载"), 1);
  EXPECT_EQ(CountLogs("资源包初始化成功！"), 1);
  EXPECT_EQ(CountLogs("Request package version : 1"), 1);
  EXPECT_FALSE(Shown(screen->txtTips));
  // The cache is empty on a first launch, so the size asked about is the sum over all bundles in
  // the manifest.
  std::uint64_t total = 0;
  for (const auto& bundle : manifest.Bundles()) {
    total += bundle.size;
  }
  EXPECT_EQ(screen->m_UIUpdateConfirm->m_confirmString->Text(),
            "Need to download updated resource size:" +
                Access::ByteConversion(*screen, static_cast<double>(total)));
  EXPECT_EQ(PackageManager::DefaultPackage(), PackageManager::FindPackage("DefaultPackage"));
  EXPECT_EQ(BundleRequests(), 0u) << "nothing is downloaded before OK";

  ASSERT_TRUE(screen->m_UIUpdateConfirm->m_comfirmOk->Click());
  EXPECT_FALSE(DialogShown(*screen));
  ASSERT_TRUE(StepUntil(EntryExists));
  EXPECT_EQ(screen->text1->Text(), "Downloading: 100.00% (3/3)");
  EXPECT_FLOAT_EQ(screen->Cheng->FillAmount(), 1.0f);
  EXPECT_TRUE(engine::hotupdate::AotMetadata::IsSupplemented("A.dll"));
  EXPECT_TRUE(engine::hotupdate::AotMetadata::IsSupplemented("B.dll"));
  // The number after the name is the result code: 0 for a module that was accepted. The loader
  // test further down gets 1 for bytes that are not an image.
  EXPECT_EQ(CountLogs("Supplemented the metadata of A.dll: 0"), 1);
  const auto entry = engine::FindSceneObject(kEntryName);
  // The probe is the last component on the entry object, so it is looked up from the back.
  const auto type = engine::content::TypeRegistry::FindFor(*entry->Components().back());
  ASSERT_TRUE(type);
  EXPECT_EQ(type->Name(), "LaunchProbe");
  EXPECT_FALSE(Shown(screen->m_lineObj));
  EXPECT_FALSE(screen->audioListener->Enabled());
  EXPECT_FALSE(Shown(screen->eventSystem));
  EXPECT_EQ(engine::Application::QuitRequested(), false);

  // A restart finds every file in the cache and enters without asking.
  const std::size_t downloaded = BundleRequests();
  // One request per bundle and no more: nothing was fetched twice.
  EXPECT_EQ(downloaded, manifest.Bundles().size());
  Relaunch();
  // The samples and the flag belong to the fixture and survive the relaunch, so they still hold
  // the first run's values until reset here.
  bar.clear();
  dialogSeen = false;
  auto second = MakeScreen();
  TrackBar(second);
  ASSERT_TRUE(StepUntil(EntryExists));
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(CountLogs("Not found any download files !"), 1);
  // The server's log runs on across the relaunch, so an unchanged total means that the second
  // launch fetched no bundle.
  EXPECT_EQ(BundleRequests(), downloaded);
  EXPECT_FLOAT_EQ(second->Cheng->FillAmount(), 1.0f) << "the game is entered with the bar at 1";
}

TEST_F(NewUIUpdateTest, ASecondScreenInTheSameRunGoesStraightToTheVersionStep) {
  Access::ModuleList(std::vector<std::string>{});
  // Even without module images the package has bundles to download, which is why the dialog still
  // appears.
  WritePackage({});
  auto first = MakeScreen();
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*first); }));
  first->m_UIUpdateConfirm->m_comfirmOk->Click();
  ASSERT_TRUE(StepUntil(EntryExists));
  engine::Destroy(first->Owner());
  // The old entry object has to go too, or the later wait for it would end at once without the
  // second screen having done anything.
  engine::Destroy(engine::FindSceneObject(kEntryName));
  player->Step();

  auto second = MakeScreen();
  player->Step(); // its start hides the progress line
  TrackBar(second);
  ASSERT_TRUE(StepUntil(EntryExists));
  // The hook samples at the start of a frame, so one more frame is needed to record the final 1.0.
  player->Step();
  EXPECT_EQ(CountLogs("开始网络加载"), 1) << "no second initialisation";
  EXPECT_EQ(CountLogs("资源包初始化成功！"), 1);
  // The logs cover both screens, so two lines here mean one version request each, while the single
  // initialisation line above belongs to the first screen.
  EXPECT_EQ(CountLogs("Request package version : 1"), 2);
  EXPECT_FALSE(lineSeen) << "the progress line stays hidden";
  EXPECT_EQ(bar, (std::vector<float>{0.0f, 0.1f, 0.2f, 0.4f, 1.0f}));
}

TEST_F(NewUIUpdateTest, CancelQuitsWithoutDownloading) {
  WritePackage({});
  auto screen = MakeScreen();
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  ASSERT_TRUE(screen->m_UIUpdateConfirm->m_comfirmCancle->Click());
  EXPECT_TRUE(engine::Application::QuitRequested());
  EXPECT_FALSE(DialogShown(*screen));
  // A download started in spite of the cancel would get time to send its requests before they are
  // counted.
  StepFor(1.0);
  EXPECT_EQ(BundleRequests(), 0u);
  EXPECT_FALSE(EntryExists());
}

TEST_F(NewUIUpdateTest, AFailedVersionRequestLeavesTheBarAtTwoTenthsAndAsksNothingMore) {
  auto screen = MakeScreen(); // the server has no package
  TrackBar(screen);
  // The failed version request is logged as a warning, so the first warning marks the point after
  // which nothing more may be asked.
  ASSERT_TRUE(StepUntil([&] {
    return std::any_of(logs.begin(), logs.end(),
                       [](const auto& line) { return line.type == LogType::Warning; });
  }));
  // The count is taken after the failure and compared three seconds later, so a delayed retry
  // would be noticed.
  const std::size_t requests = server.RequestLog().size();
  StepFor(3.0);
  EXPECT_FLOAT_EQ(screen->Cheng->FillAmount(), 0.2f);
  EXPECT_EQ(bar, (std::vector<float>{0.0f, 0.1f, 0.2f}));
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(server.RequestLog().size(), requests) << "no retry, no manifest request";
  for (const auto& request : server.RequestLog()) {
    EXPECT_EQ(request.path, "/PC/DefaultPackage.version");
  }
  EXPECT_EQ(CountLogsStartingWith("Request package version"), 0);
}

TEST_F(NewUIUpdateTest, ATamperedBundleNeverEntersTheCacheAndTheGameIsNotEntered) {
  const auto manifest = WritePackage({});
  const auto* art = manifest.FindBundle("art");
  ASSERT_TRUE(art);
  const auto served = ServerFolder() / "PC" / art->fileName;
  std::string bytes = testing_support::ReadFile(served);
  // One flipped bit in the middle keeps the file's length, so comparing sizes cannot reveal it;
  // only a check of the content can.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  testing_support::WriteFile(served, bytes);

  auto screen = MakeScreen();
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  screen->m_UIUpdateConfirm->m_comfirmOk->Click();
  ASSERT_TRUE(StepUntil([&] {
    return std::any_of(logs.begin(), logs.end(),
                       [](const auto& line) { return line.type == LogType::Error; });
  })) << "the download reports the file";
  StepFor(2.0);
  EXPECT_FALSE(EntryExists());
  // The whole cache tree is searched by file name, so the bundle would be found in whichever
  // folder it had been put.
  for (const auto& file :
       fs::recursive_directory_iterator(DataFolder() / PackageManager::kCacheRootFolderName)) {
    EXPECT_NE(file.path().filename(), art->fileName) << file.path();
  }
  EXPECT_TRUE(Shown(screen->m_lineObj)) << "the screen keeps its last state";
  EXPECT_FALSE(engine::Application::QuitRequested());
}

TEST_F(NewUIUpdateTest, CacheOnlyInitialisationIsTriedFiveTimesOneSecondApartThenTheRoadStops) {
  WritePackage({});
  // The cache folder cannot be made: the package cache root is a file.
  testing_support::WriteFile(DataFolder() / PackageManager::kCacheRootFolderName, "not a folder");
  auto screen = MakeScreen();
  const std::string failure = "资源包初始化失败：";
  // Six failures are awaited: one from the full initialisation and five from the cache-only one.
  // This also makes the fixed indices below valid.
  ASSERT_TRUE(StepUntil([&] { return CountLogsStartingWith(failure) == 6; }, 20));
  std::vector<double> times;
  for (const auto& line : logs) {
    if (line.text.starts_with(failure)) {
      EXPECT_EQ(line.type, LogType::Error);
      times.push_back(line.realTime);
    }
  }
  // The first cache-only attempt follows the full one at once; then one second apart.
  EXPECT_LT(times[1] - times[0], 0.1);
  // From the second cache-only attempt on, each gap is one pause, so indices 2 to 5 check four
  // pauses. The tolerance allows for attempts landing on frame boundaries.
  for (std::size_t i = 2; i < times.size(); ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], NewUIUpdate::kCacheOnlyInitPause, 0.05) << i;
  }
  // This is several pauses long, so a seventh attempt would have been logged by now.
  StepFor(5.0);
  EXPECT_EQ(CountLogsStartingWith(failure), 6) << "1 full and 5 cache-only attempts";
  EXPECT_EQ(CountLogs("资源包初始化成功！"), 0);
  EXPECT_EQ(server.RequestLog().size(), 0u);
  EXPECT_FLOAT_EQ(screen->Cheng->FillAmount(), 0.0f);
  EXPECT_FALSE(DialogShown(*screen));
}

TEST_F(NewUIUpdateTest, AFailedFullInitialisationFallsBackToTheCacheOnlyOne) {
  WritePackage({});
  // Built-in files whose version file is damaged fail the full initialisation only.
  const auto streaming = temp.Path() / "streaming";
  testing_support::WriteFile(streaming / PackageManager::kBuiltinRootFolderName / "DefaultPackage" /
                                 "DefaultPackage.version",
                             "not a version!\n");
  // The path has to point at the damaged files before the screen starts its initialisation, which
  // is the only time this test needs them read.
  engine::Application::StreamingAssetsPath(streaming.string());
  auto screen = MakeScreen();
  ASSERT_TRUE(StepUntil([&] { return DialogShown(*screen); }));
  EXPECT_EQ(CountLogsStartingWith("资源包初始化失败："), 1);
  EXPECT_EQ(CountLogs("资源包初始化成功！"), 1);
  EXPECT_EQ(CountLogs("开始网络加载"), 1) << "the cache-only attempt logs no start line";
  EXPECT_EQ(CountLogs("Request package version : 1"), 1);
}

// ---- The hot-update loader ----

TEST_F(NewUIUpdateTest, EnterGameLoadsOneModulePerFrameThenTheGameModuleAndTheEntryObject) {
  UseSettings({{"aotModules", nlohmann::json::array({"A.dll", "B.dll", "C.dll"})}});
  WritePackage({{{"A.dll", ModuleImageOf("A.dll")},
                 {"B.dll", {1, 2, 3}}, // not an image: logged with its code, the next follows
                 {"C.dll", ModuleImageOf("C.dll")}}});
  // With every bundle already cached, EnterGame can be called directly and the frames below
  // contain only the loader's own steps.
  PreparePackage();
  auto screen = MakeScreen();
  using engine::hotupdate::AotMetadata;
  // The loader runs up to its first pause inside this call, so A.dll is done on return. B.dll
  // follows in the first stepped frame, C.dll in the second, and the game module and entry object
  // in the third.
  screen->EnterGame();
  EXPECT_TRUE(AotMetadata::IsSupplemented("A.dll")) << "the first module inside EnterGame";
  EXPECT_EQ(CountLogs("Supplemented the metadata of B.dll: 1"), 0);
  EXPECT_EQ(screen->txtTips->Text(), kInitText);
  EXPECT_FALSE(Shown(screen->m_lineObj));
  EXPECT_FALSE(Shown(screen->text1));
  EXPECT_FALSE(Shown(screen->text2));
  EXPECT_FALSE(screen->audioListener->Enabled());
  EXPECT_FALSE(Shown(screen->eventSystem));
  player->Step();
  // Code 1 marks bytes that are not an image. The loader logs it and goes on, as C.dll in the next
  // frame shows.
  EXPECT_EQ(CountLogs("Supplemented the metadata of B.dll: 1"), 1);
  EXPECT_FALSE(AotMetadata::IsSupplemented("C.dll"));
  player->Step();
  EXPECT_TRUE(AotMetadata::IsSupplemented("C.dll"));
  EXPECT_FALSE(EntryExists());
  player->Step();
  ASSERT_TRUE(EntryExists()) << "in the frame after the last module";
  const auto entry = engine::FindSceneObject(kEntryName);
  const auto& probe = entry->Components().back();
  const auto* seen =
      engine::content::TypeRegistry::FindFor(*probe)->FindField("sawListenerEnabled");
  // The entry object is created frames after EnterGame returned, when the listener was already
  // disabled, so the probe recorded false. The any_cast throws if the field does not hold a bool.
  EXPECT_FALSE(std::any_cast<bool>(seen->get(*probe)));
}

TEST_F(NewUIUpdateTest, AnEmptyModuleListEntersInsideEnterGameBeforeTheListenerIsDisabled) {
  WritePackage({});
  PreparePackage();
  Access::ModuleList(std::vector<std::string>{});
  auto screen = MakeScreen();
  // With no modules there is no per-frame pause, so the loader reaches the entry object before
  // EnterGame gets to disable the listener. The probe therefore records true, the opposite of the
  // test above, although the listener ends up disabled in both.
  screen->EnterGame();
  ASSERT_TRUE(EntryExists());
  const auto& probe = engine::FindSceneObject(kEntryName)->Components().back();
  const auto* seen =
      engine::content::TypeRegistry::FindFor(*probe)->FindField("sawListenerEnabled");
  EXPECT_TRUE(std::any_cast<bool>(seen->get(*probe)));
  EXPECT_FALSE(screen->audioListener->Enabled());
}

TEST_F(NewUIUpdateTest, EnterGameWithoutThePackageHidesTheWidgetsAndLoadsNothing) {
  auto screen = MakeScreen();
  // The failure ends up as one log line and does not leave EnterGame as an exception, so the
  // widgets are still hidden and the listener disabled.
  screen->EnterGame(); // no package manager, no package
  EXPECT_FALSE(Shown(screen->m_lineObj));
  EXPECT_FALSE(Shown(screen->text1));
  EXPECT_FALSE(screen->audioListener->Enabled());
  EXPECT_FALSE(Shown(screen->eventSystem));
  EXPECT_EQ(CountLogsStartingWith("NullReferenceException"), 1);
  StepFor(0.1);
  EXPECT_FALSE(EntryExists());
}

TEST_F(NewUIUpdateTest, AMissingModuleImageEndsTheLoader) {
  UseSettings({{"aotModules", nlohmann::json::array({"A.dll", "B.dll"})}});
  // An image that is absent differs from one that is invalid: invalid bytes are logged with a code
  // and skipped, while an absent image stops the loader, so neither later modules nor the entry
  // object follow.
  WritePackage({{{"A.dll", ModuleImageOf("A.dll")}}}); // B.dll's image is missing
  PreparePackage();
  auto screen = MakeScreen();
  screen->EnterGame();
  StepFor(0.1);
  EXPECT_TRUE(engine::hotupdate::AotMetadata::IsSupplemented("A.dll"));
  EXPECT_EQ(CountLogsStartingWith("NullReferenceException"), 1);
  EXPECT_FALSE(EntryExists());
}

} // namespace
