// The app folder's settings file, read at start. Beyond reading, no error or log text may quote
// a secret: the same file with its secrets changed must give the very same texts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/settings.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using engine::Settings;
using Json = nlohmann::json;

constexpr const char* kSecrets[] = {"routeAccessCode", "desKey", "desIv"};

// What reading one text gave: the error, if any, and every log text.
struct Outcome {
  std::string error;
  std::vector<std::string> log;
};

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

Outcome Read(std::string_view text) {
  Log().clear();
  Outcome outcome;
  try {
    const Settings settings = Settings::Parse(text);
    const auto& layers = settings.Layers();
    GC_FUZZ_CHECK(layers.size() <= static_cast<std::size_t>(Settings::kMaxLayers),
                  "at most 32 layer names");
    for (std::size_t i = 0; i < layers.size(); ++i) {
      GC_FUZZ_CHECK(layers[i].empty() || settings.LayerIndex(layers[i]) == static_cast<int>(i),
                    "a layer name finds its own index");
    }
    try {
      settings.Apply();
    } catch (const engine::ArgumentError&) {
      // a culture name that ICU does not know
    }
  } catch (const engine::FormatError& e) {
    outcome.error = e.what();
  }
  outcome.log = Log();
  return outcome;
}

// The same length and kind of characters, other bytes: ASCII with its lowest bit flipped keeps
// digits digits and ASCII ASCII, so the secret stays as valid or invalid as it was.
std::string Changed(std::string secret) {
  for (char& c : secret) {
    if (static_cast<unsigned char>(c) < 0x80) {
      c = static_cast<char>(c ^ 0x01);
    }
  }
  return secret;
}

void CheckSecretsStayOut(std::string_view text) {
  // Only documents shallow enough to write back; the reader itself has seen the input above.
  if (std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{') > 64) {
    return;
  }
  const Json document = Json::parse(text, nullptr, false);
  if (!document.is_object()) {
    return;
  }
  Json changed = document;
  bool any = false;
  for (const char* key : kSecrets) {
    const auto it = changed.find(key);
    if (it != changed.end() && it->is_string()) {
      const std::string secret = it->get<std::string>();
      *it = Changed(secret);
      any = any || *it != secret;
    }
  }
  if (!any) {
    return;
  }
  const Outcome a = Read(document.dump());
  const Outcome b = Read(changed.dump());
  GC_FUZZ_CHECK(a.error == b.error, "no error text quotes a secret");
  GC_FUZZ_CHECK(a.log == b.log, "no log text quotes a secret");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    engine::Logger::EchoToStandardError(false);
    engine::Logger::AddReceiver([](const std::string& text, const std::string&, engine::LogType) {
      Log().push_back(text);
    });
    return true;
  }();
  static_cast<void>(ready);
  const std::string_view text = fuzz::AsText(data, size);
  static_cast<void>(Read(text));
  CheckSecretsStayOut(text);
  return 0;
}
