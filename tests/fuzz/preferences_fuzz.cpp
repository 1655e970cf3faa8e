// The preferences file as the app reads it at start: each input is the file's content. What it
// holds must read back the same after a change has rewritten the file.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/logger.h"
#include "engine/core/preferences.h"
#include "engine/core/utf8.h"
#include "engine/io/bytes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::Preferences;

// A persistent data folder of this process, removed at exit.
const std::string& Folder() {
  static const testing_support::TempDir dir;
  static const std::string folder = dir.Path().string();
  return folder;
}

// What the preferences answer for one key, under every type.
struct Reading {
  bool has = false;
  std::int32_t i = 0;
  float f = 0;
  std::string s;

  friend bool operator==(const Reading& a, const Reading& b) {
    const bool sameFloat = std::bit_cast<std::uint32_t>(a.f) == std::bit_cast<std::uint32_t>(b.f) ||
                           (std::isnan(a.f) && std::isnan(b.f));
    return a.has == b.has && a.i == b.i && sameFloat && a.s == b.s;
  }
};

Reading Read(const std::string& key) {
  return {Preferences::HasKey(key), Preferences::GetInt(key, -7), Preferences::GetFloat(key, -7.5f),
          Preferences::GetString(key, "(none)")};
}

constexpr const char* kWrittenKey = "fuzz.written";

// The text that `entry` of the file stores, when it is a text entry.
std::optional<std::string> StoredText(const nlohmann::json& entry) {
  if (!entry.is_object()) {
    return std::nullopt;
  }
  const auto type = entry.find("type");
  const auto value = entry.find("value");
  if (type == entry.end() || value == entry.end() || *type != "string" || !value->is_string()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    engine::Logger::Enabled(false); // a damaged file is a log warning
    engine::Application::PersistentDataPath(Folder());
    return true;
  }();
  static_cast<void>(ready);
  const std::string_view text = fuzz::AsText(data, size);
  {
    std::ofstream out(Folder() + "/" + Preferences::kFileName, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  Preferences::ReloadForTests();

  // The keys the file names, as far as it is JSON at all.
  std::vector<std::string> keys;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_object()) {
    for (const auto& [key, entry] : json.items()) {
      if (key != kWrittenKey) {
        keys.push_back(key);
      }
      const auto stored = StoredText(entry);
      if (stored && Preferences::HasKey(key)) {
        GC_FUZZ_CHECK(Preferences::GetString(key) == *stored, "a stored text reads as stored");
      }
    }
  }
  std::vector<Reading> before;
  for (const auto& key : keys) {
    before.push_back(Read(key));
  }

  const std::string value = engine::ReplaceInvalidUtf8(engine::io::AsBytes(text.substr(0, 64)));
  Preferences::SetString(kWrittenKey, value);
  Preferences::ReloadForTests();
  GC_FUZZ_CHECK(Preferences::GetString(kWrittenKey) == value, "a written text reads back");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    GC_FUZZ_CHECK(Read(keys[i]) == before[i], "a rewritten file keeps every other value");
  }
  return 0;
}
