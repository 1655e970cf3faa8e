#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Assets/Scripts/UILine.h"
#include "Assets/Scripts/UIUpdateConfirm.h"
#include "engine/assets/package_services.h"
#include "engine/assets/resource_downloader.h"
#include "engine/assets/resource_package.h"
#include "engine/core/behaviour.h"
#include "engine/core/delegate.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/ui/audio_listener.h"
#include "engine/ui/audio_source.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/text_label.h"

struct NewUIUpdateTestAccess;
struct NewUIUpdateZipAccess;

/// The update screen's component (root of the built-in resource "NewUIUpdate"). It holds the
/// screen's widgets and drives the launch road: package initialisation, version request, manifest
/// update, the confirmed download with its progress, and the hand-over to the game's entry object
/// through the hot-update loader. Each step is a routine on this component, so destroying the
/// screen ends the road. Main thread only.
class NewUIUpdate : public engine::Behaviour {
public:
  using Downloader = engine::assets::ResourceDownloaderOperation;
  /// The first-install archive's outcome for its caller: true when every file was extracted.
  using ZipAction = engine::Delegate<void(bool)>;
  /// What `HttpGetUrl` reports: whether the GET succeeded, and the body that arrived, as text.
  using HttpGetAction = engine::Delegate<void(bool, std::string)>;

  /// The package that the road keeps up to date.
  static constexpr const char* kPackageName = "DefaultPackage";
  /// How often the cache-only initialisation is tried before the road stops.
  static constexpr int kCacheOnlyInitAttempts = 5;
  /// Seconds of real time between two cache-only attempts.
  static constexpr float kCacheOnlyInitPause = 1.0f;

  /// The confirmation dialog.
  std::shared_ptr<UIUpdateConfirm> m_UIUpdateConfirm;
  /// The screen's status text.
  std::shared_ptr<engine::ui::TextLabel> txtTips;
  /// The progress bar: its fill amount is the progress.
  std::shared_ptr<engine::ui::Image> Cheng;
  /// The progress text.
  std::shared_ptr<engine::ui::TextLabel> text1;
  /// A second label; only hidden on entering the game.
  std::shared_ptr<engine::ui::TextLabel> text2;
  /// The loading animation's audio source, stored when the animation is made.
  std::shared_ptr<engine::ui::AudioSource> audioSource;
  /// The progress line (bar and progress texts).
  std::shared_ptr<engine::SceneObject> m_lineObj;
  /// The language selection panel; never shown by this component.
  std::shared_ptr<engine::SceneObject> m_sl;
  /// The language panel's button for "tcn".
  std::shared_ptr<engine::ui::Button> m_tcnB;
  /// The language panel's button for "krn".
  std::shared_ptr<engine::ui::Button> m_krnB;
  /// A button whose listeners come with the content; its run-time ones go at destruction.
  std::shared_ptr<engine::ui::Button> m_fixbtn;
  /// The parent of the loading animation.
  std::shared_ptr<engine::SceneObject> UIRoot;
  /// The tap target of the hidden gesture that opens the route panel.
  std::shared_ptr<engine::ui::Button> btnLine;
  /// The route panel.
  std::shared_ptr<UILine> iLine;
  /// The screen's UI event system; hidden on entering the game.
  std::shared_ptr<engine::SceneObject> eventSystem;
  /// The screen's audio listener; disabled on entering the game.
  std::shared_ptr<engine::ui::AudioListener> audioListener;

  /// The build's list of ahead-of-time module file names, in the order the loader takes them:
  /// the settings' "aotModules" when they name any, else the built-in list. Valid until the
  /// settings change.
  [[nodiscard]] static const std::vector<std::string>& AotModuleFileNames();
  /// The built-in list of 13 module file names, sorted ordinally.
  [[nodiscard]] static const std::vector<std::string>& BuiltinAotModuleFileNames();

  /// Asks the player to confirm the download of `downloader`'s files (their size in the
  /// question); OK starts `OnDown` with it on this screen, cancel quits the application.
  void CanDown(const std::shared_ptr<Downloader>& downloader);
  /// A routine to start on this screen: runs the download with the progress text and bar, and
  /// enters the game when it succeeds. Replaces the downloader's four callbacks.
  [[nodiscard]] engine::Routine OnDown(std::shared_ptr<Downloader> downloader);
  /// Hides the progress widgets and starts the hot-update loader (its first module loads inside
  /// this call), then disables the audio listener and hides the event system. Needs the package
  /// "DefaultPackage" with the hot-update content; without it nothing is loaded.
  void EnterGame();

  /// Starts the first-install archive flow on this screen for the archive at `Path`: asks the
  /// server for its size, asks the player, downloads it into "Game.zip" in the persistent data
  /// folder (resuming a partial file) and extracts it into the package cache of
  /// "DefaultPackage". `action` (optional) gets false when the size check fails, and the
  /// extraction's outcome once the archive has been deleted; a failed download starts the
  /// cache-only initialisation instead and reports nothing. Cancel quits the application.
  void DowZIP(std::string Path, ZipAction action);
  /// A routine, not yet started, to start on any component: GETs `url` into memory with a 3 s
  /// time-out, releases the request and then calls `action` (optional) with (true, body) on
  /// success, else (false, whatever body arrived).
  [[nodiscard]] engine::Routine HttpGetUrl(std::string url, HttpGetAction action);

protected:
  /// Hides the route panel, language panel and progress line, shows the status text, makes sure
  /// "Language" has a value, wires the gesture and notes the start time.
  void Start() override;
  /// The delayed starts of the package initialisation and the loading animation; closes the
  /// gesture's window.
  void Update() override;
  /// Removes the run-time listeners of the language and fix buttons; stops the archive download.
  void OnDestroy() override;

private:
  friend struct NewUIUpdateTestAccess;
  friend struct NewUIUpdateZipAccess;

  /// The package manager's remote-address service: host + "/" + file name.
  class RemoteServices : public engine::assets::IRemoteServices {
  public:
    RemoteServices(std::string defaultHostServer, std::string fallbackHostServer);
    [[nodiscard]] std::string GetRemoteMainURL(const std::string& fileName) override;
    [[nodiscard]] std::string GetRemoteFallbackURL(const std::string& fileName) override;

  private:
    const std::string _defaultHostServer;
    const std::string _fallbackHostServer;
  };

  /// Opens scrambled bundle files through `BundleStream`; the stream goes to the package manager
  /// with the bundle. Raw files cannot be read through it.
  class FileStreamDecryption : public engine::assets::IDecryptionServices {
  public:
    FileStreamDecryption() = default;
    [[nodiscard]] engine::assets::DecryptResult
    LoadAssetBundle(const engine::assets::DecryptFileInfo& info) override;
    [[nodiscard]] engine::assets::DecryptResult
    LoadAssetBundleAsync(const engine::assets::DecryptFileInfo& info) override;
    /// Always NotImplementedError.
    [[nodiscard]] std::vector<std::uint8_t>
    ReadFileData(const engine::assets::DecryptFileInfo& info) override;
    /// Always NotImplementedError.
    [[nodiscard]] std::string ReadFileText(const engine::assets::DecryptFileInfo& info) override;

  private:
    friend struct ::NewUIUpdateTestAccess;
    /// The read buffer the engine uses when it loads a bundle from the stream.
    [[nodiscard]] static std::uint32_t GetManagedReadBufferSize() { return 1024; }
  };

  /// Loads plain bundles that begin at a fixed offset inside their file; not installed by the
  /// road. Raw files cannot be read through it.
  class FileOffsetDecryption : public engine::assets::IDecryptionServices {
  public:
    FileOffsetDecryption() = default;
    [[nodiscard]] engine::assets::DecryptResult
    LoadAssetBundle(const engine::assets::DecryptFileInfo& info) override;
    [[nodiscard]] engine::assets::DecryptResult
    LoadAssetBundleAsync(const engine::assets::DecryptFileInfo& info) override;
    /// Always NotImplementedError.
    [[nodiscard]] std::vector<std::uint8_t>
    ReadFileData(const engine::assets::DecryptFileInfo& info) override;
    /// Always NotImplementedError.
    [[nodiscard]] std::string ReadFileText(const engine::assets::DecryptFileInfo& info) override;

  private:
    friend struct ::NewUIUpdateTestAccess;
    /// Where every bundle begins inside its file.
    [[nodiscard]] static std::uint64_t GetFileOffset();
  };

  // The screen's own life.
  [[nodiscard]] std::string getLan();
  [[nodiscard]] engine::Routine SetLoadingAnimation();
  void OnLineClick();

  // The resource update road.
  void AssetSystemInit();
  [[nodiscard]] engine::Routine InitializeWLAssets();
  [[nodiscard]] engine::Routine InitializeWLAssetsBUG();
  [[nodiscard]] std::string GetHttpIp(const std::string& _ip);
  [[nodiscard]] std::string GetHttpIp1(const std::string& _ip);
  [[nodiscard]] engine::Routine UpdatePackageVersion();
  [[nodiscard]] engine::Routine UpdateManifest(std::string PackageVersion);
  [[nodiscard]] engine::Routine CreateDownloader();
  [[nodiscard]] std::string ByteConversion(double length);
  void OnDownloadErrorFunction(const engine::assets::DownloadErrorRecord& record);
  void OnDownloadProgressUpdateFunction(const engine::assets::DownloadProgressRecord& record);
  void OnDownloadOverFunction(const engine::assets::DownloadFinishRecord& record);
  void OnStartDownloadFileFunction(const engine::assets::DownloadFileBeginRecord& record);
  [[nodiscard]] engine::Routine InitPackage();

  // The hot-update loader.
  [[nodiscard]] engine::Routine LoadAotDll();
  void LoadHotUpdataDll();

  // The first-install archive.
  class UnzipClosing;
  void DowZip(ZipAction action);
  [[nodiscard]] engine::Routine GetByte(std::string _Path, ZipAction action);
  [[nodiscard]] engine::Routine Unzip(std::string zipFilePath, std::string outputFolder,
                                      ZipAction action);
  [[nodiscard]] std::string GetSaveZipPath();

  // Replaces the build's module list while set; only the tests set it.
  static std::optional<std::vector<std::string>> moduleListOverride_;

  /// The shared 0.5 s real-time pause of the road's three network steps.
  static const std::shared_ptr<engine::WaitForSecondsRealtime> _waitForSecondsRealtime0_5;

  float WaitAssetsInitTime = 0;
  bool WaitAssetsInitFlag = false;
  float WaitSetLoadingAnimation = 0;
  bool WaitSetLoadingAnimationFlag = false;
  std::shared_ptr<engine::assets::ResourcePackage> package;
  bool lineB = false;
  std::int32_t lineCount = 0;
  float lineTime = 0;
  // The first-install archive's download routine and the outcome of its last extraction.
  engine::RoutineHandle CoroutineZip;
  bool zipSuccess = false;
  // The module whose metadata the loader is supplementing.
  std::string aotDllName;
};
