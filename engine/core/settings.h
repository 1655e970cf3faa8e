#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/application.h"

namespace engine {

/// The app's settings: one JSON object in the app folder's "settings.json", read once at start.
///
/// Keys (each optional; an absent key or a null value takes the default in brackets):
///   "serverBaseUrl"     text, "http://" or "https://" address of the resource server [""]
///   "routeAccessCode"   text of exactly 8 digits, the route panel's access code [""]
///   "desKey", "desIv"   text of exactly 8 ASCII characters, the text decryption key and IV [""]
///   "packagePublicKey"  the package signature's Ed25519 public key: 64 hex digits or the Base64
///                       text of its 32 bytes [""]
///   "platform"          "Android", "IPhone", "WebGL", "PC" or "Other" (PC is Other) ["Other"]
///   "culture"           culture name such as "zh-TW" ["en-US"]
///   "developmentBuild"  true or false [false]
///   "layers"            array of at most 32 texts, the layer names by index (unique when set) [[]]
///   "aotModules"        array of non-empty texts, the ahead-of-time module file names [[]]
/// Unknown keys are reported as log warnings and ignored.
///
/// The route access code, DES key and DES IV are secrets: no error or log text ever contains
/// them, and this class offers no way to print itself.
class Settings {
public:
  /// The settings file's name inside the app folder.
  static constexpr const char* kFileName = "settings.json";
  /// The most layer names the "layers" key may hold.
  static constexpr int kMaxLayers = 32;

  /// The defaults of every key.
  Settings() = default;

  /// Reads `appFolder`/"settings.json" and makes it current; answers the current settings.
  /// FileNotFoundError when the file is missing, IOError when it cannot be read, FormatError for
  /// a bad file or value (the text names the file and the key, never a secret value).
  static const Settings& Load(const std::string& appFolder);
  /// Reads the settings file at `path` without making it current; errors as for `Load`.
  [[nodiscard]] static Settings LoadFile(const std::string& path);
  /// Reads settings from JSON `text`; `source` names it in error texts. FormatError when bad.
  [[nodiscard]] static Settings Parse(std::string_view text, const std::string& source = kFileName);

  /// The settings loaded last, or the defaults. The reference stays valid; `Load` and
  /// `SetCurrent` change what it refers to.
  [[nodiscard]] static const Settings& Current();
  /// Makes `settings` current (tests, or an app that builds its settings itself).
  static void SetCurrent(Settings settings);

  /// Sets the application's platform, development-build flag and current culture from these
  /// settings (ArgumentError for a culture that ICU does not know).
  void Apply() const;

  /// The resource server's base address.
  [[nodiscard]] const std::string& ServerBaseUrl() const { return serverBaseUrl_; }
  /// The route panel's 8-digit access code; "" when none is set (then no code matches). Secret.
  [[nodiscard]] const std::string& RouteAccessCode() const { return routeAccessCode_; }
  /// The DES key of the text decryption helper, 8 ASCII characters or "". Secret.
  [[nodiscard]] const std::string& DesKey() const { return desKey_; }
  /// The DES initialisation vector of the text decryption helper, 8 ASCII characters or "". Secret.
  [[nodiscard]] const std::string& DesIv() const { return desIv_; }
  /// The package signature's public key as written in the file (hex or Base64), or "".
  [[nodiscard]] const std::string& PackagePublicKey() const { return packagePublicKey_; }
  /// The platform the app runs as.
  [[nodiscard]] RuntimePlatform Platform() const { return platform_; }
  /// The culture name that number texts follow.
  [[nodiscard]] const std::string& Culture() const { return culture_; }
  /// Whether this is a development build.
  [[nodiscard]] bool DevelopmentBuild() const { return developmentBuild_; }
  /// Layer names by index; shorter than 32 when the file names fewer ("" for an unnamed layer).
  [[nodiscard]] const std::vector<std::string>& Layers() const { return layers_; }
  /// The index of the layer named `name`; -1 when no layer has that name (or `name` is "").
  [[nodiscard]] int LayerIndex(std::string_view name) const;
  /// The ahead-of-time module file names, in file order.
  [[nodiscard]] const std::vector<std::string>& AotModules() const { return aotModules_; }
  /// Where these settings came from ("" for the defaults).
  [[nodiscard]] const std::string& Source() const { return source_; }

private:
  std::string serverBaseUrl_;
  std::string routeAccessCode_;
  std::string desKey_;
  std::string desIv_;
  std::string packagePublicKey_;
  RuntimePlatform platform_ = RuntimePlatform::Other;
  std::string culture_ = "en-US";
  bool developmentBuild_ = false;
  std::vector<std::string> layers_;
  std::vector<std::string> aotModules_;
  std::string source_;
};

} // namespace engine
