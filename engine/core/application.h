#pragma once

#include <cstdint>
#include <string>

namespace engine {

/// The platform the app runs as; the settings' "platform" value, `Other` by default.
enum class RuntimePlatform : int { Android = 0, IPhone = 1, WebGL = 2, Other = 3 };

/// "Android", "IPhone", "WebGL" or "Other".
[[nodiscard]] const char* PlatformName(RuntimePlatform platform);

/// Facts about the running app and requests to it. The app (or a test) sets the folders and
/// flags at start-up; the frame loop sets `IsPlaying` and reads `QuitRequested` after each frame.
/// Folders are kept without a trailing separator, so "folder" + "/name" is always a good path.
class Application {
public:
  Application() = delete;

  /// The folder for data that survives restarts (preferences, the package cache); "" until set.
  [[nodiscard]] static std::string PersistentDataPath();
  static void PersistentDataPath(std::string value);
  /// The read-only folder of data built into the app; "" until set.
  [[nodiscard]] static std::string StreamingAssetsPath();
  static void StreamingAssetsPath(std::string value);
  /// The app folder (where the settings file lives); "" until set.
  [[nodiscard]] static std::string DataPath();
  static void DataPath(std::string value);
  /// A folder for throw-away files; the system's temporary folder until set ("" restores that).
  [[nodiscard]] static std::string TemporaryCachePath();
  static void TemporaryCachePath(std::string value);

  /// The platform the app runs as; `Other` until set (normally from the settings).
  [[nodiscard]] static RuntimePlatform Platform();
  static void Platform(RuntimePlatform value);

  /// Whether this is a development build; false until set (normally from the settings).
  [[nodiscard]] static bool IsDevelopmentBuild();
  static void IsDevelopmentBuild(bool value);

  /// Whether the frame loop is running. Set by the frame loop only.
  [[nodiscard]] static bool IsPlaying();
  static void IsPlaying(bool value);

  /// Asks the frame loop to end after the current frame. Safe to call from a signal handler.
  static void Quit();
  /// Whether `Quit` was called since the last `ClearQuitRequest`.
  [[nodiscard]] static bool QuitRequested();
  /// Forgets a quit request; the frame loop calls it when it starts.
  static void ClearQuitRequest();

  /// The developer console switch: whether the on-screen log console is shown; false until set.
  [[nodiscard]] static bool DeveloperConsoleVisible();
  static void DeveloperConsoleVisible(bool value);

  /// Bytes currently allocated on the heap by the process (the profiler's total allocated memory).
  [[nodiscard]] static std::int64_t TotalAllocatedMemory();

  /// Back to the start state: folders unset, platform `Other`, every flag false, no quit request.
  static void Reset();
};

} // namespace engine
