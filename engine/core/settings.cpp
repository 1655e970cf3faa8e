/*
 * Turns a JSON settings text into a checked Settings value and keeps one such value as the current
 * settings of the whole process. Data runs one way: LoadFile reads the bytes, Parse checks them
 * key by key and throws on the first bad one, and Load stores the result. Since the store happens
 * only after Parse returns, a failed Load leaves the earlier settings in place. Loading alone
 * changes nothing else; the platform, build flag and culture reach the application only through
 * Apply.
 */
#include "engine/core/settings.h"

#include "engine/core/culture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/core/errors.h"
#include "engine/core/logger.h"

namespace engine {

namespace {

using Json = nlohmann::json;

// Built with the defaults on first use, so Current works before any Load. Later loads assign into
// this same object, which is why references handed out earlier stay valid.
Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

// Errors name the source and the key and say what was expected. They never quote a value: some
// keys are secrets, and a value in the wrong key could be one too.
[[noreturn]] void Bad(const std::string& source, const std::string& key, const std::string& want) {
  throw FormatError("Settings file \"" + source + "\": \"" + key + "\" must be " + want);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' || c == '/';
}

// 32 bytes as hex (64 digits) or as Base64 (43 characters, then one optional "=").
bool IsPublicKeyText(const std::string& s) {
  // The lengths keep the two forms apart: 64 characters can only be hex, 43 or 44 only Base64. 32
  // bytes are 256 bits, and 43 characters of 6 bits carry 258, hence 43 plus one padding sign.
  if (s.size() == 64) {
    return std::all_of(s.begin(), s.end(), IsHex);
  }
  std::string_view body = s;
  if (body.size() == 44 && body.back() == '=') {
    body.remove_suffix(1);
  }
  return body.size() == 43 && std::all_of(body.begin(), body.end(), IsBase64);
}

// The match is exact, case included, so "android" fails. On failure `out` keeps its value.
bool ParsePlatform(const std::string& name, RuntimePlatform& out) {
  static const std::pair<const char*, RuntimePlatform> kNames[] = {
      {"Android", RuntimePlatform::Android}, {"IPhone", RuntimePlatform::IPhone},
      {"WebGL", RuntimePlatform::WebGL},     {"PC", RuntimePlatform::Other},
      {"Other", RuntimePlatform::Other},
  };
  for (const auto& [text, platform] : kNames) {
    if (name == text) {
      out = platform;
      return true;
    }
  }
  return false;
}

// The line and column of byte `offset` in `text`, both from 1; a position, never the text itself.
std::string Position(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Typed access to the root object's keys. An absent or null key leaves the target untouched, which
// is how the defaults survive; a wrong type throws. It holds references only, so the JSON and the
// source name must outlive it.
class Reader {
public:
  Reader(const Json& root, const std::string& source) : root_(root), source_(source) {}

  // The value under `key`, or null when absent or null.
  const Json* Find(const char* key) const {
    auto it = root_.find(key);
    return it == root_.end() || it->is_null() ? nullptr : &*it;
  }

  void Text(const char* key, std::string& out, const char* want = "a text") const {
    if (const Json* v = Find(key)) {
      if (!v->is_string()) {
        Bad(source_, key, want);
      }
      out = v->get<std::string>();
    }
  }

  void Bool(const char* key, bool& out) const {
    if (const Json* v = Find(key)) {
      if (!v->is_boolean()) {
        Bad(source_, key, "true or false");
      }
      out = v->get<bool>();
    }
  }

  // Appends to `out` without clearing it, so the caller passes an empty list.
  void TextList(const char* key, std::vector<std::string>& out, const char* want) const {
    if (const Json* v = Find(key)) {
      if (!v->is_array()) {
        Bad(source_, key, want);
      }
      for (const Json& item : *v) {
        if (!item.is_string()) {
          Bad(source_, key, want);
        }
        out.push_back(item.get<std::string>());
      }
    }
  }

  [[noreturn]] void Fail(const char* key, const char* want) const { Bad(source_, key, want); }

private:
  const Json& root_;
  const std::string& source_;
};

// Used only for the unknown-key warning. A key newly read in Parse must be added here too, or it
// is reported as ignored while it is in fact used.
constexpr const char* kKnownKeys[] = {
    "serverBaseUrl", "routeAccessCode", "desKey",           "desIv",  "packagePublicKey",
    "platform",      "culture",         "developmentBuild", "layers", "aotModules",
};

} // namespace

Settings Settings::Parse(std::string_view text, const std::string& source) {
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser's own message quotes the text near the fault, which may be a secret.
    throw FormatError("Settings file \"" + source + "\" is not valid JSON (at " +
                      Position(text, e.byte > 0 ? e.byte - 1 : 0) + ")");
  } catch (const Json::out_of_range&) {
    // A number beyond a double ("1e400"); the library's message would quote it too.
    throw FormatError("Settings file \"" + source + "\" holds a number out of range");
  }
  // A bare number or an array is valid JSON and gets this far, but has no keys to look up.
  if (!root.is_object()) {
    throw FormatError("Settings file \"" + source + "\" must hold a JSON object");
  }

  Settings s;
  s.source_ = source;
  Reader r(root, source);

  constexpr const char* kUrlWant = "a text starting with \"http://\" or \"https://\"";
  r.Text("serverBaseUrl", s.serverBaseUrl_, kUrlWant);
  if (!s.serverBaseUrl_.empty() && !s.serverBaseUrl_.starts_with("http://") &&
      !s.serverBaseUrl_.starts_with("https://")) {
    r.Fail("serverBaseUrl", kUrlWant);
  }

  constexpr const char* kCodeWant = "a text of exactly 8 digits";
  r.Text("routeAccessCode", s.routeAccessCode_, kCodeWant);
  // Asking for the key again separates an absent code, which stays "" and passes, from a present
  // "" or "1234567", which fails on its length.
  if (r.Find("routeAccessCode") &&
      (s.routeAccessCode_.size() != 8 ||
       !std::all_of(s.routeAccessCode_.begin(), s.routeAccessCode_.end(), IsDigit))) {
    r.Fail("routeAccessCode", kCodeWant);
  }

  constexpr const char* kDesWant = "a text of exactly 8 ASCII characters";
  for (auto [key, field] : {std::pair{"desKey", &s.desKey_}, std::pair{"desIv", &s.desIv_}}) {
    r.Text(key, *field, kDesWant);
    // The size counts bytes, so four two-byte characters would also give 8; the ASCII test refuses
    // them. Without the cast, a platform with signed char would see such bytes as negative and let
    // them pass.
    if (r.Find(key) &&
        (field->size() != 8 || !std::all_of(field->begin(), field->end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x80;
         }))) {
      r.Fail(key, kDesWant);
    }
  }

  constexpr const char* kKeyWant = "an Ed25519 public key as 64 hex digits or as Base64 text";
  r.Text("packagePublicKey", s.packagePublicKey_, kKeyWant);
  if (!s.packagePublicKey_.empty() && !IsPublicKeyText(s.packagePublicKey_)) {
    r.Fail("packagePublicKey", kKeyWant);
  }

  constexpr const char* kPlatformWant =
      "one of \"Android\", \"IPhone\", \"WebGL\", \"PC\", \"Other\"";
  std::string platform;
  r.Text("platform", platform, kPlatformWant);
  // The lookup runs only for a present key, since the empty text of an absent one matches no name.
  if (r.Find("platform") && !ParsePlatform(platform, s.platform_)) {
    r.Fail("platform", kPlatformWant);
  }

  constexpr const char* kCultureWant = "a culture name of letters, digits, '-' and '_'";
  r.Text("culture", s.culture_, kCultureWant);
  // Checks the characters only; whether the culture exists is settled in Apply.
  if (!std::all_of(s.culture_.begin(), s.culture_.end(), [](char c) {
        return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
               c == '_';
      })) {
    r.Fail("culture", kCultureWant);
  }

  r.Bool("developmentBuild", s.developmentBuild_);

  constexpr const char* kLayersWant = "an array of at most 32 texts without repeated names";
  r.TextList("layers", s.layers_, kLayersWant);
  // Checked before the search for repeats, which compares each name with all earlier ones and so
  // stays within 32 names.
  if (s.layers_.size() > static_cast<std::size_t>(kMaxLayers)) {
    r.Fail("layers", kLayersWant);
  }
  for (std::size_t i = 0; i < s.layers_.size(); ++i) {
    // Empty names mark unnamed layers and may repeat: ["A", "", "", "B"] passes, while ["A", "B",
    // "A"] fails at index 2.
    if (!s.layers_[i].empty() &&
        std::find(s.layers_.begin(), s.layers_.begin() + static_cast<std::ptrdiff_t>(i),
                  s.layers_[i]) != s.layers_.begin() + static_cast<std::ptrdiff_t>(i)) {
      r.Fail("layers", kLayersWant);
    }
  }

  constexpr const char* kModulesWant = "an array of non-empty texts";
  r.TextList("aotModules", s.aotModules_, kModulesWant);
  if (std::any_of(s.aotModules_.begin(), s.aotModules_.end(),
                  [](const std::string& m) { return m.empty(); })) {
    r.Fail("aotModules", kModulesWant);
  }

  // Comes after all checks, so a refused file logs no warnings. Only the key is logged, not its
  // value.
  for (const auto& [key, value] : root.items()) {
    if (std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) == std::end(kKnownKeys)) {
      Logger::LogWarning("Settings file \"" + source + "\": unknown key \"" + key +
                         "\" is ignored");
    }
  }
  return s;
}

Settings Settings::LoadFile(const std::string& path) {
  std::error_code ec;
  // With the error code, this call reports a failure as false instead of throwing, so a folder or
  // an unreachable path also ends as "not found".
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw FileNotFoundError("Settings file \"" + path + "\" not found");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw IOError("Settings file \"" + path + "\" cannot be read: " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path);
}

const Settings& Settings::Load(const std::string& appFolder) {
  // An empty folder gives the bare file name, which is relative to the working directory.
  std::string path = appFolder.empty() ? std::string(kFileName) : appFolder + "/" + kFileName;
  CurrentSettings() = LoadFile(path);
  return CurrentSettings();
}

const Settings& Settings::Current() {
  return CurrentSettings();
}

void Settings::SetCurrent(Settings settings) {
  CurrentSettings() = std::move(settings);
}

void Settings::Apply() const {
  Application::Platform(platform_);
  Application::IsDevelopmentBuild(developmentBuild_);
  // Last because it can throw; the platform and build flag are already set by then.
  Culture::SetCurrent(culture_);
}

int Settings::LayerIndex(std::string_view name) const {
  // Unnamed layers are stored as "", so without this test an empty name would find the first of
  // them. With ["Default", "", "UI"], "UI" gives 2 and "" gives -1.
  if (name.empty()) {
    return -1;
  }
  auto it = std::find(layers_.begin(), layers_.end(), name);
  return it == layers_.end() ? -1 : static_cast<int>(it - layers_.begin());
}

} // namespace engine
