/*
 * Drives the launcher's update screen from its first text to the start of the game code. After a
 * short delay Update starts a chain of routines: package initialisation, version request, manifest
 * update, downloader, then the player's confirmation when files are needed. A version or manifest
 * failure ends the chain with a warning, while a failed initialisation goes to a bounded retry.
 * EnterGame ends the chain: metadata images are supplemented one by one, then the hot-update
 * module is loaded and its entry object created. The nested services at the end tell the package
 * manager where bundles are hosted and how their files are opened.
 */
#include "Assets/Scripts/NewUIUpdate.h"

#include <utility>

#include "Assets/Scripts/LauncherDetail.h"
#include "Assets/Scripts/LoadDll.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_handle.h"
#include "engine/assets/file_system_parameters.h"
#include "engine/assets/package_manager.h"
#include "engine/content/object_template.h"
#include "engine/content/resources.h"
#include "engine/content/text_asset.h"
#include "engine/core/application.h"
#include "engine/core/culture.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/logger.h"
#include "engine/core/preferences.h"
#include "engine/core/settings.h"
#include "engine/core/time.h"
#include "engine/hotupdate/aot_metadata.h"
#include "engine/hotupdate/build_constants.h"
#include "engine/hotupdate/code_module.h"
#include "engine/io/file_stream.h"
#include "engine/net/download_handler.h"
#include "engine/net/web_request.h"
#include "engine/net/web_request_async_operation.h"

using engine::assets::AssetHandle;
using engine::assets::DecryptFileInfo;
using engine::assets::DecryptResult;
using engine::assets::FileSystemParameters;
using engine::assets::OperationStatus;
using engine::assets::PackageManager;
using launcher::detail::Listener;
using launcher::detail::Live;
using launcher::detail::SetObjectActive;

namespace {

constexpr const char* kInitText = "The game is being initialized. Please wait for a moment.";
constexpr const char* kLanguageKey = "Language";
constexpr const char* kDefaultLanguage = "tcn";
// The placeholder takes the text made by ByteConversion, unit included, so a total of 5767168
// bytes is shown as 5.5MB in a culture with a decimal point.
constexpr const char* kConfirmText = "Need to download updated resource size:{0}";
constexpr const char* kProgressText = "Downloading: {0:0.00}% ({1}/{2})";
constexpr const char* kLoadingAnimation = "NewUIUpdate_LoadingAnimation";
// A module's image path is this folder, the module name and the extension below, so
// Runtime.Core.dll is read from Assets/Hofix_DLL/Runtime.Core.dll.bytes.
constexpr const char* kModuleImageFolder = "Assets/Hofix_DLL/";
constexpr const char* kModuleImageExtension = ".bytes";
constexpr const char* kHotUpdateModule = "Assets/HotUpdatebytes/HotUpdate.dll.bytes";
constexpr const char* kEntryObject = "Assets/Prefab/MustLoadByFix/LoadImportantFunc.prefab";

// The gesture: the ninth tap of one 3 s window opens the route panel.
constexpr std::int32_t kGestureTaps = 8;
constexpr float kGestureWindow = 3.0f;
// Seconds of game time between Start and the asset initialisation.
constexpr float kInitDelay = 0.5f;
// Seconds of game time counted from the frame that ran the asset initialisation, not from Start.
constexpr float kAnimationDelay = 1.0f;

// The downloader's limits.
constexpr int kDownloadingMaxNumber = 16;
constexpr int kFailedTryAgain = 3;
constexpr double kDownloadTimeout = 180;
constexpr double kRequestTimeout = 60;
// The game code's text GET.
constexpr double kHttpGetTimeout = 3;

// The frame's game time, as the 32-bit clock of the screen's fields keeps it.
float Now() {
  return static_cast<float>(engine::Time::GameTime());
}

bool Succeeded(const engine::assets::PackageOperation& operation) {
  return operation.Status() == OperationStatus::Succeed;
}

std::shared_ptr<engine::assets::ResourcePackage> DefaultPackage() {
  return PackageManager::GetPackage(NewUIUpdate::kPackageName);
}

} // namespace

// One half-second pause in real time, yielded by the version, manifest and downloader steps. Those
// steps start one another in turn, so they do not wait on it side by side.
const std::shared_ptr<engine::WaitForSecondsRealtime> NewUIUpdate::_waitForSecondsRealtime0_5 =
    std::make_shared<engine::WaitForSecondsRealtime>(engine::WaitForSecondsRealtime{0.5f});

// ---- The module list ----

const std::vector<std::string>& NewUIUpdate::BuiltinAotModuleFileNames() {
  // The foundation library, three class libraries of the language runtime, four engine modules
  // (core, asset bundles, JSON serialisation, UI) and five packages (tweens, JSON, the debug
  // console's utilities, the asset-bundle package manager, barcodes); sorted ordinally.
  static const std::vector<std::string> names = {
      "AOTScript.dll",         "Engine.AssetBundleModule.dll",
      "Engine.CoreModule.dll", "Engine.JsonModule.dll",
      "Engine.UIModule.dll",   "Pkg.AssetPackages.dll",
      "Pkg.Barcode.dll",       "Pkg.DebugConsole.Utils.dll",
      "Pkg.JsonNet.dll",       "Pkg.Tweening.dll",
      "Runtime.Core.dll",      "Runtime.System.Core.dll",
      "Runtime.System.dll",
  };
  return names;
}

// When set, this list wins over the settings and the built-in names even if it is empty; an empty
// override means that no metadata is supplemented at all.
std::optional<std::vector<std::string>> NewUIUpdate::moduleListOverride_;

// Picks the override first, then the configured list, then the built-in one. It returns a
// reference, not a copy, because LoadAotDll recognises the built-in list by its address.
const std::vector<std::string>& NewUIUpdate::AotModuleFileNames() {
  if (moduleListOverride_) {
    return *moduleListOverride_;
  }
  const auto& configured = engine::Settings::Current().AotModules();
  // Unlike an empty override, an empty configured list means "not configured" and falls back to
  // the built-in names.
  return configured.empty() ? BuiltinAotModuleFileNames() : configured;
}

// ---- The screen's own life ----

void NewUIUpdate::Start() {
  const auto& culture = engine::Culture::Current();
  engine::Logger::Log(std::string("当前语言地区：") + culture.Name());
  engine::Logger::Log(std::string("当前语言：") + culture.EnglishName());
  engine::Logger::Log(std::string("当前地区：") + culture.DisplayName());
  SetObjectActive(iLine, false, "iLine");
  Live(m_sl, "m_sl").SetActive(false);
  Live(m_lineObj, "m_lineObj").SetActive(false);
  SetObjectActive(txtTips, true, "txtTips");
  txtTips->Text(kInitText);
  // Never empty, so the language panel stays hidden and its buttons get no listeners.
  static_cast<void>(getLan());
  // Old listeners go first, so that one tap reaches OnLineClick once and the gesture count stays
  // right.
  auto& line = Live(btnLine, "btnLine");
  line.onClick.RemoveAllListeners();
  line.onClick.AddListener(Listener(this, &NewUIUpdate::OnLineClick));
  // Arms the first timer in Update, which calls AssetSystemInit once the delay has passed.
  WaitAssetsInitTime = Now();
  WaitAssetsInitFlag = false;
}

void NewUIUpdate::Update() {
  const float now = Now();
  // Runs once. A time of zero counts as not set; with Start at 2.0 s the condition first holds in
  // a frame later than 2.5 s.
  if (!WaitAssetsInitFlag && WaitAssetsInitTime > 0 && now - WaitAssetsInitTime > kInitDelay) {
    // Set first: a failing initialisation is not tried again by this check.
    WaitAssetsInitFlag = true;
    AssetSystemInit();
    // Stamped only after AssetSystemInit has returned, so an exception there leaves the animation
    // timer without this start time.
    WaitSetLoadingAnimation = now;
  }
  // The second one-shot timer: its flag is set before the routine starts, so later frames cannot
  // load a second animation.
  if (!WaitSetLoadingAnimationFlag && WaitSetLoadingAnimation > 0 &&
      now - WaitSetLoadingAnimation > kAnimationDelay) {
    WaitSetLoadingAnimationFlag = true;
    static_cast<void>(StartRoutine(SetLoadingAnimation()));
  }
  // Closes the tap window 3 s after its first tap and drops a partial count. The next tap then
  // opens a new window instead of adding to the old one.
  if (lineB && now - lineTime >= kGestureWindow) {
    lineCount = 0;
    lineB = false;
  }
}

void NewUIUpdate::OnDestroy() {
  // Only a missing button fails here; the buttons may be going down with the screen.
  for (const auto* button : {&m_tcnB, &m_krnB, &m_fixbtn}) {
    if (*button == nullptr) {
      throw engine::NullReferenceError("A language or fix button of the update screen is not set.");
    }
    (*button)->onClick.RemoveAllListeners();
  }
  if (CoroutineZip) {
    StopRoutine(CoroutineZip);
  }
}

// Returns the stored language. On the first run it stores the default and returns that, so callers
// get a non-empty text and later reads find the same value.
std::string NewUIUpdate::getLan() {
  std::string language = engine::Preferences::GetString(kLanguageKey);
  if (language.empty()) {
    engine::Preferences::SetString(kLanguageKey, kDefaultLanguage);
    return kDefaultLanguage;
  }
  return language;
}

// Counts taps inside the window that Update closes. The first tap only opens the window and is not
// counted; taps two to nine raise the count from 1 to 8, and the ninth shows the panel.
void NewUIUpdate::OnLineClick() {
  if (!lineB) {
    lineB = true;
    lineTime = Now();
    return;
  }
  ++lineCount;
  if (lineCount == kGestureTaps) {
    SetObjectActive(iLine, true, "iLine");
    // Only the count restarts here. The window stays open until Update closes it, so further taps
    // inside it count from 1 again.
    lineCount = 0;
  }
}

// Loads the animation in the background and places it under UIRoot. A missing asset or instance
// ends the routine quietly, since the update does not depend on it, but a root that is not a UI
// object raises an error.
engine::Routine NewUIUpdate::SetLoadingAnimation() {
  auto request = engine::content::Resources::LoadAsync(kLoadingAnimation);
  co_yield request;
  if (!request->Asset()) {
    co_return;
  }
  auto instance = engine::content::Instantiate(request->Asset());
  if (!instance) {
    co_return;
  }
  const auto rect = instance->GetUIRect();
  if (!rect) {
    throw engine::TypeError("The loading animation's root is not a UI object.");
  }
  rect->SetParent(Live(UIRoot, "UIRoot").GetNode(), true);
  // Scale and position are local to the parent, so they are set after SetParent; set earlier, they
  // would be adjusted again by the move to the new parent.
  rect->LocalScale({1, 1, 1});
  rect->LocalPosition({0, 0, 0});
  // Sibling indexes start at 0, so the animation becomes the second child of UIRoot, and later
  // siblings are drawn over it.
  rect->SetSiblingIndex(1);
  audioSource = instance->GetComponent<engine::ui::AudioSource>();
  if (audioSource) {
    audioSource->Play();
  }
}

// ---- The resource update road ----

void NewUIUpdate::AssetSystemInit() {
  PackageManager::Initialize();
  package = PackageManager::FindPackage(kPackageName);
  // A package that already exists is not initialised again; the chain goes straight to the version
  // request.
  if (package) {
    static_cast<void>(StartRoutine(UpdatePackageVersion()));
    return;
  }
  package = PackageManager::CreatePackage(kPackageName);
  static_cast<void>(StartRoutine(InitializeWLAssets()));
}

namespace {

// The base address followed by the platform's folder. The fallback host's builder also logs the
// base address as an error on a platform without a folder of its own.
std::string PlatformHost(bool logOtherAsError) {
  // A base address of B gives B/Android, B/IPhone or B/WebGL, and B/PC for every other platform.
  // The base must not end with a slash, or the result holds two.
  const std::string& base = engine::Settings::Current().ServerBaseUrl();
  engine::Logger::Log(base);
  switch (engine::Application::Platform()) {
  case engine::RuntimePlatform::Android:
    return base + "/Android";
  case engine::RuntimePlatform::IPhone:
    return base + "/IPhone";
  case engine::RuntimePlatform::WebGL:
    return base + "/WebGL";
  default:
    if (logOtherAsError) {
      engine::Logger::LogError(base);
    }
    return base + "/PC";
  }
}

} // namespace

// The argument is ignored: the address comes from the settings and the platform alone.
std::string NewUIUpdate::GetHttpIp(const std::string& /*_ip*/) {
  return PlatformHost(false);
}

// Gives the same address as GetHttpIp for the same settings and platform; only the extra error log
// on other platforms differs.
std::string NewUIUpdate::GetHttpIp1(const std::string& /*_ip*/) {
  return PlatformHost(true);
}

// First initialisation attempt, with both a download cache and the files shipped with the app.
// Success starts the version request; failure hands over to InitializeWLAssetsBUG.
engine::Routine NewUIUpdate::InitializeWLAssets() {
  Live(m_lineObj, "m_lineObj").SetActive(true);
  Live(Cheng, "Cheng").FillAmount(0);
  engine::Logger::Log("开始网络加载");
  Live(txtTips, "txtTips").Text(kInitText);
  const std::string host = GetHttpIp("");
  const std::string fallback = GetHttpIp1("");
  auto remote = std::make_shared<RemoteServices>(host, fallback);
  engine::assets::HostPlayModeParameters parameters;
  // Only the cache file system gets the remote services, because it is the one that fetches files;
  // the built-in one below needs just the means to open its bundles.
  parameters.cacheFileSystemParameters = FileSystemParameters::MakeCacheFileSystemParameters(
      remote, std::make_shared<FileStreamDecryption>());
  parameters.builtinFileSystemParameters = FileSystemParameters::MakeBuiltinFileSystemParameters(
      std::make_shared<FileStreamDecryption>());
  auto operation = Live(package, "package").InitializeAsync(parameters);
  co_yield operation;
  if (Succeeded(*operation)) {
    engine::Logger::Log("资源包初始化成功！");
    static_cast<void>(StartRoutine(UpdatePackageVersion()));
  } else {
    engine::Logger::LogError("资源包初始化失败：" + operation->Error());
    static_cast<void>(StartRoutine(InitializeWLAssetsBUG()));
  }
}

engine::Routine NewUIUpdate::InitializeWLAssetsBUG() {
  // A bounded number of attempts, a pause of real time between two, then the road stops.
  for (int attempt = 1; attempt <= kCacheOnlyInitAttempts; ++attempt) {
    // The pause comes before the second and later attempts only, so three attempts would have two
    // pauses and no wait after the last failure.
    if (attempt > 1) {
      co_yield engine::WaitForSecondsRealtime{kCacheOnlyInitPause};
    }
    Live(m_lineObj, "m_lineObj").SetActive(true);
    Live(Cheng, "Cheng").FillAmount(0);
    Live(txtTips, "txtTips").Text(kInitText);
    const std::string host = GetHttpIp("");
    const std::string fallback = GetHttpIp1("");
    auto remote = std::make_shared<RemoteServices>(host, fallback);
    // Unlike in the first attempt, the built-in file system parameters are left unset, so these
    // attempts rely on the cache and the remote hosts.
    engine::assets::HostPlayModeParameters parameters;
    parameters.cacheFileSystemParameters = FileSystemParameters::MakeCacheFileSystemParameters(
        remote, std::make_shared<FileStreamDecryption>());
    auto operation = Live(package, "package").InitializeAsync(parameters);
    co_yield operation;
    if (Succeeded(*operation)) {
      engine::Logger::Log("资源包初始化成功！");
      static_cast<void>(StartRoutine(UpdatePackageVersion()));
      // Leaves the loop at the first success, so the version request is started only once.
      co_return;
    }
    engine::Logger::LogError("资源包初始化失败：" + operation->Error());
  }
}

// Asks the server for the current package version and passes it to UpdateManifest. The bar values
// in this and the next two routines are fixed marks for the step reached, not measured progress.
engine::Routine NewUIUpdate::UpdatePackageVersion() {
  Live(Cheng, "Cheng").FillAmount(0.1f);
  co_yield _waitForSecondsRealtime0_5;
  Live(Cheng, "Cheng").FillAmount(0.2f);
  auto operation =
      Live(DefaultPackage(), kPackageName).RequestPackageVersionAsync(true, kRequestTimeout);
  co_yield operation;
  if (!Succeeded(*operation)) {
    engine::Logger::LogWarning(operation->Error());
    // The chain ends here: without a version there is no manifest to ask for, and no later step
    // starts.
    co_return;
  }
  engine::Logger::Log("Request package version : " + operation->PackageVersion());
  static_cast<void>(StartRoutine(UpdateManifest(operation->PackageVersion())));
}

// The version is taken by value because the routine uses it after a pause, when the operation it
// came from may be gone.
engine::Routine NewUIUpdate::UpdateManifest(std::string PackageVersion) {
  co_yield _waitForSecondsRealtime0_5;
  Live(Cheng, "Cheng").FillAmount(0.4f);
  auto operation = Live(DefaultPackage(), kPackageName)
                       .UpdatePackageManifestAsync(PackageVersion, kRequestTimeout);
  co_yield operation;
  if (!Succeeded(*operation)) {
    engine::Logger::LogWarning(operation->Error());
    co_return;
  }
  static_cast<void>(StartRoutine(CreateDownloader()));
}

// Compares the package with the local files by making a downloader, then either asks the player or
// enters the game at once.
engine::Routine NewUIUpdate::CreateDownloader() {
  co_yield _waitForSecondsRealtime0_5;
  Live(Cheng, "Cheng").FillAmount(0.6f);
  const auto found = DefaultPackage();
  auto downloader =
      Live(found, kPackageName)
          .CreateResourceDownloader(kDownloadingMaxNumber, kFailedTryAgain, kDownloadTimeout);
  // Set before the branch, so the default package is in place whether or not anything has to be
  // downloaded.
  PackageManager::SetDefaultPackage(found);
  Cheng->FillAmount(1);
  // A count of zero means that the local files are already complete, so the confirmation is
  // skipped.
  if (downloader->TotalDownloadCount() > 0) {
    CanDown(downloader);
  } else {
    engine::Logger::Log("Not found any download files !");
    EnterGame();
  }
}

// Only asks the question; the transfer starts in OnDown once the player confirms. The stored
// action keeps the downloader alive until then.
void NewUIUpdate::CanDown(const std::shared_ptr<Downloader>& downloader) {
  SetObjectActive(txtTips, false, "txtTips");
  // Never empty, so the language panel stays hidden; the code changes nothing below.
  static_cast<void>(getLan());
  const std::string size =
      ByteConversion(static_cast<double>(Live(downloader, "downloader").TotalDownloadBytes()));
  const std::string question = engine::Format(kConfirmText, size);
  // The action holds the screen weakly: a screen destroyed meanwhile starts nothing.
  std::weak_ptr<NewUIUpdate> screen = SharedAs<NewUIUpdate>();
  Live(m_UIUpdateConfirm, "m_UIUpdateConfirm")
      .InitConfirm(
          question,
          [screen, downloader] {
            if (auto self = screen.lock(); engine::IsLive(self)) {
              static_cast<void>(self->StartRoutine(self->OnDown(downloader)));
            }
          },
          nullptr);
}

// Turns a byte count into a short text with its unit. For example, 1536 is 1.5 KB and becomes 2KB,
// while 5767168 becomes 5.5MB with a decimal point or comma as the current culture has it.
std::string NewUIUpdate::ByteConversion(double length) {
  struct Unit {
    double below;
    double divisor;
    int decimals;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {1024.0, 1.0, 0, "B"},
      {1048576.0, 1024.0, 0, "KB"},
      {1073741824.0, 1048576.0, 2, "MB"},
  };
  // Stays in force when no entry of the table matches, that is, from 1073741824 bytes upwards.
  Unit unit{0, 1073741824.0, 2, "GB"};
  for (const Unit& candidate : kUnits) {
    // The limit is exclusive: 1023 stays in bytes and 1024 becomes 1KB. The unit is chosen before
    // rounding, so 1048575 gives 1024KB and not 1MB.
    if (length < candidate.below) {
      unit = candidate;
      break;
    }
  }
  // Halves go to the even neighbour: 2560 bytes are 2.5 KB and are shown as 2KB, while 3584 bytes
  // are 3.5 KB and are shown as 4KB.
  const double rounded = engine::RoundHalfToEven(length / unit.divisor, unit.decimals);
  return engine::ToShortestString(rounded, engine::Culture::Current()) + unit.name;
}

// Holds the downloader by value, so it lives at least until the wait below is over. The game is
// entered only if the whole download succeeded.
engine::Routine NewUIUpdate::OnDown(std::shared_ptr<Downloader> downloader) {
  Live(m_lineObj, "m_lineObj").SetActive(true);
  Live(Cheng, "Cheng").FillAmount(0);
  auto& running = Live(downloader, "downloader");
  // The downloader may outlive the screen (the game code can hold it): the callbacks hold the
  // screen weakly.
  std::weak_ptr<NewUIUpdate> screen = SharedAs<NewUIUpdate>();
  // Wraps a member function as a callback for its record type. Events that arrive after the screen
  // has been destroyed are dropped.
  auto forward = [screen](auto method) {
    return [screen, method](const auto& record) {
      if (auto self = screen.lock(); engine::IsLive(self)) {
        ((*self).*method)(record);
      }
    };
  };
  running.DownloadErrorCallback(forward(&NewUIUpdate::OnDownloadErrorFunction));
  running.DownloadProgressCallback(forward(&NewUIUpdate::OnDownloadProgressUpdateFunction));
  running.DownloadFinishCallback(forward(&NewUIUpdate::OnDownloadOverFunction));
  running.DownloadFileBeginCallback(forward(&NewUIUpdate::OnStartDownloadFileFunction));
  // Begun after the callbacks are set, so that no early event is lost.
  running.BeginDownload();
  co_yield downloader;
  if (Succeeded(*downloader)) {
    EnterGame();
  }
}

void NewUIUpdate::OnDownloadErrorFunction(const engine::assets::DownloadErrorRecord& record) {
  engine::Logger::LogError(record.error);
}

// The progress is a fraction from 0 to 1: with 0.25 and 3 of 12 files the label reads
// "Downloading: 25.00% (3/12)" and the bar is a quarter full.
void NewUIUpdate::OnDownloadProgressUpdateFunction(
    const engine::assets::DownloadProgressRecord& record) {
  // The label formats the numbers itself, with a decimal point whatever the culture.
  Live(text1, "text1")
      .SetText(kProgressText, {static_cast<double>(record.progress * 100.0f),
                               static_cast<double>(record.currentDownloadCount),
                               static_cast<double>(record.totalDownloadCount)});
  Live(Cheng, "Cheng").FillAmount(record.progress);
}

// Nothing to do here, because OnDown itself waits for the downloader and checks its status.
void NewUIUpdate::OnDownloadOverFunction(const engine::assets::DownloadFinishRecord& /*record*/) {}

void NewUIUpdate::OnStartDownloadFileFunction(
    const engine::assets::DownloadFileBeginRecord& /*record*/) {}

engine::Routine NewUIUpdate::InitPackage() {
  // This engine builds no simulated package, so the editor's simulation mode always fails.
  engine::Logger::LogError(std::string("资源包初始化失败：") +
                           "the editor simulation mode is not available");
  // This statement is what makes the function a coroutine; without it there would be no Routine to
  // return.
  co_return;
}

// ---- The hot-update loader ----

void NewUIUpdate::EnterGame() {
  // Reached either from CreateDownloader, when nothing is missing, or from OnDown after a
  // successful download.
  Live(txtTips, "txtTips").Text(kInitText);
  package = PackageManager::Initialized() ? DefaultPackage() : nullptr;
  Live(m_lineObj, "m_lineObj").SetActive(false);
  SetObjectActive(text1, false, "text1");
  SetObjectActive(text2, false, "text2");
  static_cast<void>(StartRoutine(LoadAotDll()));
  Live(audioListener, "audioListener").Enabled(false);
  Live(eventSystem, "eventSystem").SetActive(false);
}

// Supplements the metadata of one module per step, yielding after each so that the work is spread
// over frames. The hot-update module follows only when the whole list is done.
engine::Routine NewUIUpdate::LoadAotDll() {
  const auto& list = AotModuleFileNames();
  const std::vector<std::string> names = list; // the settings may change while this runs
  // Compares addresses, not contents: a configured list with the same names does not count as
  // built-in, and its modules are not declared here.
  if (&list == &BuiltinAotModuleFileNames()) {
    // The built-in list names the app's own modules; the runtime must know them.
    for (const auto& name : names) {
      engine::hotupdate::AotMetadata::DeclareModule(name);
    }
  }
  for (const auto& name : names) {
    // Kept in a field because the completion handler below reads it for its messages; it must be
    // set before each load.
    aotDllName = name;
    auto handle = Live(package, "package")
                      .LoadAssetSync<engine::content::TextAsset>(kModuleImageFolder + name +
                                                                 kModuleImageExtension);
    handle->Completed([this](AssetHandle& loaded) {
      const auto image = loaded.GetAssetObject<engine::content::TextAsset>();
      if (!image) {
        throw engine::NullReferenceError("The metadata image of '" + aotDllName +
                                         "' is missing: " + loaded.Error());
      }
      const auto code = engine::hotupdate::AotMetadata::SupplementSuperSet(image->Bytes());
      engine::Logger::Log(engine::Format("Supplemented the metadata of {0}: {1}", aotDllName,
                                         static_cast<int>(code)));
      // Released last, after the image's bytes have been handed over, since the asset belongs to
      // this handle.
      loaded.Release();
    });
    co_yield nullptr;
  }
  LoadHotUpdataDll();
}

// Loads the game's code module, then creates the entry object. The order matters: the module's
// code has to be in place before the object comes up.
void NewUIUpdate::LoadHotUpdataDll() {
  auto& source = Live(package, "package");
  // Its handle is never released: the module's asset stays loaded for the whole run.
  const auto module = source.LoadAssetSync<engine::content::TextAsset>(kHotUpdateModule);
  const auto bytes = module->GetAssetObject<engine::content::TextAsset>();
  if (!bytes) {
    throw engine::NullReferenceError(std::string("The hot-update module is missing: ") +
                                     module->Error());
  }
  // The package manager verified the manifest's signature and this file's hash before it
  // offered the asset, so only content that the content build signed runs here.
  static_cast<void>(engine::hotupdate::CodeModule::Load(bytes->Bytes(), "HotUpdate.dll"));
  const auto entry = source.LoadAssetSync<engine::content::ObjectTemplate>(kEntryObject);
  static_cast<void>(
      engine::content::Instantiate(entry->GetAssetObject<engine::content::ObjectTemplate>()));
  // The template is needed only until the instance exists, so its handle is released after
  // Instantiate and not before.
  entry->Release();
}

// ---- The text GET for the game code ----

engine::Routine NewUIUpdate::HttpGetUrl(std::string url, HttpGetAction action) {
  using engine::net::RequestResult;
  // The request is released on every path, also when the routine is disposed while it waits.
  auto request = engine::net::WebRequest::Get(url);
  engine::Logger::Log("http get :" + url);
  request->Timeout(kHttpGetTimeout);
  co_yield request->SendWebRequest();
  engine::Logger::Log(engine::net::RequestResultName(request->Result()));
  const bool ok = request->Result() == RequestResult::Success;
  if (!ok) {
    engine::Logger::Log("http get error:" + url);
  }
  const auto handler = request->DownloadHandler();
  // The text is copied out before Dispose, because the handler belongs to the request and may go
  // with it.
  std::string text = handler ? handler->Text() : std::string();
  request->Dispose();
  // Called after success and failure alike, with the flag telling them apart; after a failure the
  // text may be empty or the body of an error answer. The request is already released, so an
  // action that throws leaves nothing open.
  if (action) {
    action(ok, std::move(text));
  }
}

// ---- Package services ----

NewUIUpdate::RemoteServices::RemoteServices(std::string defaultHostServer,
                                            std::string fallbackHostServer)
    : _defaultHostServer(std::move(defaultHostServer)),
      _fallbackHostServer(std::move(fallbackHostServer)) {}

// The file name is appended after a slash: host H/PC and file a.bundle give H/PC/a.bundle.
std::string NewUIUpdate::RemoteServices::GetRemoteMainURL(const std::string& fileName) {
  return _defaultHostServer + "/" + fileName;
}

std::string NewUIUpdate::RemoteServices::GetRemoteFallbackURL(const std::string& fileName) {
  return _fallbackHostServer + "/" + fileName;
}

namespace {

// Opens the file for reading and lets other readers open it at the same time.
std::unique_ptr<BundleStream> OpenBundle(const DecryptFileInfo& info) {
  return std::make_unique<BundleStream>(info.fileLoadPath, engine::io::FileMode::Open,
                                        engine::io::FileAccess::Read, engine::io::FileShare::Read);
}

// Marked as not returning, so the callers that have a result type need no return statement after
// it.
[[noreturn]] void RawFilesUnsupported() {
  throw engine::NotImplementedError("Raw files cannot be read through the bundle services.");
}

} // namespace

// The bundle keeps reading from the stream after loading, so the stream is handed over in the
// result and must live as long as the bundle. Moving the pointer does not move the stream itself,
// so the reference given to the loader stays valid.
DecryptResult NewUIUpdate::FileStreamDecryption::LoadAssetBundle(const DecryptFileInfo& info) {
  DecryptResult result;
  auto stream = OpenBundle(info);
  result.bundle = engine::assets::AssetBundle::LoadFromStream(*stream, info.fileLoadCrc,
                                                              GetManagedReadBufferSize());
  result.stream = std::move(stream);
  return result;
}

// As the synchronous load, but the result carries a request instead of a bundle. The stream must
// outlive that request and then the bundle it delivers.
DecryptResult NewUIUpdate::FileStreamDecryption::LoadAssetBundleAsync(const DecryptFileInfo& info) {
  DecryptResult result;
  auto stream = OpenBundle(info);
  result.request = engine::assets::AssetBundle::LoadFromStreamAsync(*stream, info.fileLoadCrc,
                                                                    GetManagedReadBufferSize());
  result.stream = std::move(stream);
  return result;
}

std::vector<std::uint8_t>
NewUIUpdate::FileStreamDecryption::ReadFileData(const DecryptFileInfo& /*info*/) {
  RawFilesUnsupported();
}

std::string NewUIUpdate::FileStreamDecryption::ReadFileText(const DecryptFileInfo& /*info*/) {
  RawFilesUnsupported();
}

// The position in the file where the bundle's data begins; both loads below use it, so they agree
// on the layout.
std::uint64_t NewUIUpdate::FileOffsetDecryption::GetFileOffset() {
  return engine::hotupdate::BuildConstants::kOffsetBundleOffset;
}

// Lets the engine open the file itself from the offset, so there is no stream to keep and the
// result's stream stays unset.
DecryptResult NewUIUpdate::FileOffsetDecryption::LoadAssetBundle(const DecryptFileInfo& info) {
  DecryptResult result;
  result.bundle = engine::assets::AssetBundle::LoadFromFile(info.fileLoadPath, info.fileLoadCrc,
                                                            GetFileOffset());
  return result;
}

DecryptResult NewUIUpdate::FileOffsetDecryption::LoadAssetBundleAsync(const DecryptFileInfo& info) {
  DecryptResult result;
  result.request = engine::assets::AssetBundle::LoadFromFileAsync(
      info.fileLoadPath, info.fileLoadCrc, GetFileOffset());
  return result;
}

std::vector<std::uint8_t>
NewUIUpdate::FileOffsetDecryption::ReadFileData(const DecryptFileInfo& /*info*/) {
  RawFilesUnsupported();
}

std::string NewUIUpdate::FileOffsetDecryption::ReadFileText(const DecryptFileInfo& /*info*/) {
  RawFilesUnsupported();
}
