#pragma once

#include <cstdint>
#include <string>

namespace engine {

/// The app's persistent key-value store: integer, float and text values under text keys.
///
/// Kept in "preferences.json" in `Application::PersistentDataPath()`, read on first use and read
/// again whenever that folder changes. Every change replaces the file atomically (a temporary file
/// of its own in the same folder, written, closed and renamed over the old one), so a quit or a
/// crash right after a change keeps it, and processes saving at once never see a part of a file. A
/// damaged file is reported once as a log warning and read as empty; it stays on disk until the
/// next change. While the folder is unset the values live in memory only. Each key holds one type;
/// a getter for another type answers its default.
class Preferences {
public:
  Preferences() = delete;

  /// The file's name inside the persistent data folder.
  static constexpr const char* kFileName = "preferences.json";

  /// Stores `value` under `key` (replacing a value of any type) and writes the file.
  static void SetInt(const std::string& key, std::int32_t value);
  /// The integer under `key`; `defaultValue` when absent or not an integer.
  [[nodiscard]] static std::int32_t GetInt(const std::string& key, std::int32_t defaultValue = 0);

  /// Stores `value` under `key` (replacing a value of any type) and writes the file.
  static void SetFloat(const std::string& key, float value);
  /// The float under `key`; `defaultValue` when absent or not a float.
  [[nodiscard]] static float GetFloat(const std::string& key, float defaultValue = 0.0f);

  /// Stores UTF-8 `value` under `key` and writes the file; ArgumentError for text that is not
  /// UTF-8.
  static void SetString(const std::string& key, const std::string& value);
  /// The text under `key`; `defaultValue` when absent or not a text.
  [[nodiscard]] static std::string GetString(const std::string& key,
                                             const std::string& defaultValue = "");

  /// Whether `key` holds a value of any type.
  [[nodiscard]] static bool HasKey(const std::string& key);
  /// Removes `key` and writes the file; nothing happens when it is absent.
  static void DeleteKey(const std::string& key);
  /// Removes every key and writes the file.
  static void DeleteAll();
  /// Writes what an earlier write failed to keep; every change already writes the file itself.
  static void Save();

  /// The file in use; "" while the persistent data folder is unset.
  [[nodiscard]] static std::string FilePath();
  /// Forgets the values read so far, so the next call reads the file again as a new process would.
  static void ReloadForTests();
};

} // namespace engine
