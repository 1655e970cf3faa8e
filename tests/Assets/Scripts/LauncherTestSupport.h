#pragma once

// Shared pieces of the launcher tests: an app folder with the update screen's built-in
// resources, a persistent data folder, a resource server on 127.0.0.1 with a signed package of
// the hot-update content, captured log lines and a player on the deterministic clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assets/Scripts/LoadDll.h"
#include "Assets/Scripts/NewUIUpdate.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/package_manifest.h"
#include "engine/assets/package_signature.h"
#include "engine/assets/package_writer.h"
#include "engine/content/object_template.h"
#include "engine/content/resources.h"
#include "engine/core/application.h"
#include "engine/core/culture.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/preferences.h"
#include "engine/core/settings.h"
#include "engine/core/time.h"
#include "engine/hotupdate/aot_metadata.h"
#include "engine/hotupdate/module_image.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace launcher_test {

/// The update screen as the app ships it: every widget that the component references.
inline constexpr const char* kScreenTemplate = R"json({
  "format": 1,
  "root": {"name": "NewUIUpdate", "id": "screen", "rect": {},
    "components": [{"type": "NewUIUpdate", "id": "update", "fields": {
      "m_UIUpdateConfirm": "confirm", "txtTips": "tips", "Cheng": "bar", "text1": "text1",
      "text2": "text2", "m_lineObj": "line", "m_sl": "language", "m_tcnB": "tcn",
      "m_krnB": "krn", "m_fixbtn": "fix", "UIRoot": "screen", "btnLine": "gesture",
      "iLine": "route", "eventSystem": "events", "audioListener": "ear"}}],
    "children": [
      {"name": "Background", "rect": {}},
      {"name": "Tips", "id": "tips", "rect": {}, "components": [{"type": "TextLabel"}]},
      {"name": "Line", "id": "line", "rect": {}, "children": [
        {"name": "Bar", "id": "bar", "rect": {},
         "components": [{"type": "Image", "fields": {"fillAmount": 0}}]},
        {"name": "Text1", "id": "text1", "rect": {}, "components": [{"type": "TextLabel"}]},
        {"name": "Text2", "id": "text2", "rect": {}, "components": [{"type": "TextLabel"}]}]},
      {"name": "Language", "id": "language", "rect": {}, "children": [
        {"name": "Tcn", "id": "tcn", "rect": {}, "components": [{"type": "Button"}]},
        {"name": "Krn", "id": "krn", "rect": {}, "components": [{"type": "Button"}]}]},
      {"name": "Fix", "id": "fix", "rect": {}, "components": [{"type": "Button"}]},
      {"name": "Gesture", "id": "gesture", "rect": {}, "components": [{"type": "Button"}]},
      {"name": "Confirm", "rect": {}, "components": [{"type": "UIUpdateConfirm", "id": "confirm",
        "fields": {"m_comfirmWin": "window", "m_confirmString": "question",
                   "m_comfirmCancle": "cancel", "m_comfirmOk": "ok"}}],
       "children": [{"name": "Window", "id": "window", "rect": {}, "children": [
         {"name": "Question", "id": "question", "rect": {}, "components": [{"type": "TextLabel"}]},
         {"name": "Ok", "id": "ok", "rect": {}, "components": [{"type": "Button"}]},
         {"name": "Cancel", "id": "cancel", "rect": {}, "components": [{"type": "Button"}]}]}]},
      {"name": "Route", "rect": {}, "components": [{"type": "UILine", "id": "route", "fields": {
        "btnClose": "close", "inputField": "code", "btnGuoFu": "guofu", "btnYuan": "yuan",
        "txt": "message"}}],
       "children": [
         {"name": "Close", "id": "close", "rect": {}, "components": [{"type": "Button"}]},
         {"name": "Code", "id": "code", "rect": {}, "components": [{"type": "InputField"}]},
         {"name": "GuoFu", "id": "guofu", "rect": {}, "components": [{"type": "Button"}]},
         {"name": "Yuan", "id": "yuan", "rect": {}, "components": [{"type": "Button"}]},
         {"name": "Message", "id": "message", "rect": {}, "components": [{"type": "TextLabel"}]}]},
      {"name": "EventSystem", "id": "events", "components": [{"type": "EventSystem"}]},
      {"name": "AudioListener", "id": "ear", "components": [{"type": "AudioListener"}]}
    ]}
})json";

/// The loading animation: a UI object with its sound.
inline constexpr const char* kAnimationTemplate = R"json({
  "root": {"name": "LoadingAnimation", "rect": {"size": [64, 64]}, "position": [5, 6, 0],
           "scale": [2, 2, 2],
           "components": [{"type": "AudioSource", "fields": {"clip": "loading"}}]}
})json";

/// The game's entry object, whose component comes from the hot-update module.
inline constexpr const char* kEntryTemplate = R"json({
  "root": {"name": "LoadImportantFunc", "components": [{"type": "LaunchProbe"}]}
})json";

inline constexpr const char* kInitText = "The game is being initialized. Please wait for a moment.";
inline constexpr const char* kAccessCode = "12345678";

/// One line that reached the engine's logger.
struct LogLine {
  engine::LogType type;
  std::string text;
  /// The real time of the frame clock when it was written.
  double realTime;
};

/// What a test package holds besides the hot-update module and the entry object.
struct PackageContent {
  /// Module file name and metadata image bytes, one text asset each.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;
  /// Bytes of a further bundle of game art, so that downloads have some size.
  std::size_t artBytes = 150 * 1024;
  bool withHotUpdateModule = true;
  bool withEntry = true;
};

/// A metadata image of module `name` with one entry.
inline std::vector<std::uint8_t> ModuleImageOf(const std::string& name) {
  engine::hotupdate::ModuleImage image;
  image.moduleName = name;
  image.entries = {"Generic<" + name + ">"};
  return image.Encode();
}

/// Folders, settings, logs, server and player for one test. The player is current from
/// construction on; `Relaunch` replaces it by a fresh one, as a restart of the app would.
class LauncherFixture : public ::testing::Test {
protected:
  LauncherFixture() : player(std::make_unique<engine::Player>()) {}

  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    engine::Logger::AddReceiver(
        [this](const std::string& condition, const std::string&, engine::LogType type) {
          logs.push_back({type, condition, engine::Time::RealTime()});
        });
    engine::Culture::SetCurrent("en-US");
    engine::hotupdate::AotMetadata::Reset();
    std::filesystem::create_directories(AppFolder());
    std::filesystem::create_directories(DataFolder());
    std::filesystem::create_directories(ServerFolder() / "PC");
    engine::Application::DataPath(AppFolder().string());
    engine::Application::PersistentDataPath(DataFolder().string());
    engine::Preferences::ReloadForTests();
    testing_support::WriteFile(AppFolder() / "Resources" / "NewUIUpdate.json", kScreenTemplate);
    testing_support::WriteFile(AppFolder() / "Resources" / "NewUIUpdate_LoadingAnimation.json",
                               kAnimationTemplate);
    server.ServeFolder(ServerFolder());
    UseSettings({});
  }

  void TearDown() override {
    engine::Settings::SetCurrent(engine::Settings());
    engine::Culture::SetCurrent("en-US");
    engine::hotupdate::AotMetadata::Reset();
    engine::Logger::Reset();
  }

  ~LauncherFixture() override {
    player.reset();
    engine::Application::Reset();
  }

  [[nodiscard]] std::filesystem::path AppFolder() const { return temp.Path() / "app"; }
  [[nodiscard]] std::filesystem::path DataFolder() const { return temp.Path() / "data"; }
  [[nodiscard]] std::filesystem::path ServerFolder() const { return temp.Path() / "server"; }

  /// Settings with the test server's address, the package key and the route access code, plus
  /// the keys of `extra` (which win).
  void UseSettings(const nlohmann::json& extra) {
    nlohmann::json settings = {{"serverBaseUrl", server.Url("")},
                               {"packagePublicKey", key.PublicKeyText()},
                               {"routeAccessCode", kAccessCode}};
    for (const auto& [name, value] : extra.items()) {
      settings[name] = value;
    }
    engine::Settings::SetCurrent(engine::Settings::Parse(settings.dump()));
  }

  /// Writes version `version` of the package "DefaultPackage" into the server's "PC" folder,
  /// scrambled with the launcher's key; answers its manifest.
  engine::assets::PackageManifest WritePackage(const PackageContent& content,
                                               const std::string& version = "1") {
    engine::assets::PackageWriter writer(NewUIUpdate::kPackageName, version);
    writer.ScrambleKey(BundleStream::KEY);
    if (!content.images.empty()) {
      engine::assets::BundleWriter aot("aot");
      for (const auto& [name, bytes] : content.images) {
        aot.AddTextAsset("Assets/Hofix_DLL/" + name + ".bytes", bytes);
      }
      writer.AddBundle(aot);
    }
    engine::assets::BundleWriter hotfix("hotfix");
    if (content.withHotUpdateModule) {
      const std::string module = testing_support::ReadFile(LAUNCHER_ENTRY_MODULE);
      EXPECT_FALSE(module.empty()) << "the test module was not built";
      hotfix.AddTextAsset("Assets/HotUpdatebytes/HotUpdate.dll.bytes", module);
    }
    if (content.withEntry) {
      hotfix.AddObjectTemplate("Assets/Prefab/MustLoadByFix/LoadImportantFunc.prefab",
                               kEntryTemplate);
    }
    if (!hotfix.Entries().empty()) {
      writer.AddBundle(hotfix);
    }
    if (content.artBytes > 0) {
      engine::assets::BundleWriter art("art");
      std::string bytes(content.artBytes, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
      }
      art.AddTextAsset("Assets/Art/Picture.bytes", bytes);
      writer.AddBundle(art);
    }
    return writer.Write((ServerFolder() / "PC").string(), key);
  }

  /// The update screen, instantiated from the built-in resource once the clock is past 0 (the
  /// screen's delayed start needs a start time above 0). Its `Start` runs in the next frame.
  std::shared_ptr<NewUIUpdate> MakeScreen() {
    if (engine::Time::GameTime() <= 0) {
      player->Step();
    }
    auto root = engine::content::Instantiate(engine::content::Resources::Load("NewUIUpdate"));
    auto screen = root->GetComponent<NewUIUpdate>();
    EXPECT_TRUE(screen);
    return screen;
  }

  /// A fresh player, as after a restart of the app (the package manager starts empty).
  void Relaunch() {
    player.reset();
    player = std::make_unique<engine::Player>();
  }

  /// Steps frames of `dt` until `done` or `seconds` of clock time have passed.
  bool StepUntil(const std::function<bool()>& done, double seconds = 30, double dt = 1.0 / 60) {
    return player->StepUntil(done, static_cast<int>(seconds / dt) + 1, dt);
  }
  /// Steps `seconds` of clock time in frames of `dt`.
  void StepFor(double seconds, double dt = 1.0 / 60) {
    for (int i = 0; i < static_cast<int>(seconds / dt + 0.5); ++i) {
      player->Step(dt);
    }
  }

  /// How many captured lines have exactly `text` (of `type` when given).
  [[nodiscard]] int CountLogs(std::string_view text,
                              std::optional<engine::LogType> type = std::nullopt) const {
    int n = 0;
    for (const auto& line : logs) {
      n += line.text == text && (!type || line.type == *type) ? 1 : 0;
    }
    return n;
  }
  /// How many captured lines start with `prefix`.
  [[nodiscard]] int CountLogsStartingWith(std::string_view prefix) const {
    int n = 0;
    for (const auto& line : logs) {
      n += std::string_view(line.text).starts_with(prefix) ? 1 : 0;
    }
    return n;
  }

  testing_support::TempDir temp;
  testing_support::TestServer server;
  engine::assets::SigningKey key = engine::assets::SigningKey::Generate();
  std::unique_ptr<engine::Player> player;
  std::vector<LogLine> logs;
};

} // namespace launcher_test
