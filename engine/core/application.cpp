/*
 * Keeps the app's process-wide settings in one static State, which the getters and setters use
 * without a lock. The quit request stands apart as an atomic flag: Quit raises it, and it stays up
 * until ClearQuitRequest or Reset. Folder setters trim trailing slashes before storing, and folder
 * getters return copies, so a later set does not change a string already handed out.
 */
#include "engine/core/application.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define GC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GC_ASAN 1
#endif
#endif

#ifdef GC_ASAN
// From the sanitizer runtime; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace engine {

namespace {

struct State {
  std::string persistent;
  std::string streaming;
  std::string data;
  std::string temporary; // "" means the system's temporary folder
  RuntimePlatform platform = RuntimePlatform::Other;
  bool development = false;
  bool playing = false;
  bool console = false;
};

// Built on the first call, so it is ready even when another file's static initialiser uses it.
State& Get() {
  static State state;
  return state;
}

// Lock-free, so that a signal handler may ask to quit.
std::atomic<bool> gQuit{false};

// "/data//" becomes "/data". The size test leaves "/" whole and keeps back() off an empty string.
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

} // namespace

const char* PlatformName(RuntimePlatform platform) {
  switch (platform) {
  case RuntimePlatform::Android:
    return "Android";
  case RuntimePlatform::IPhone:
    return "IPhone";
  case RuntimePlatform::WebGL:
    return "WebGL";
  case RuntimePlatform::Other:
    // Without a default case, a compiler can warn about a new enumerator left out here. A value
    // outside the enum also gives "Other".
    break;
  }
  return "Other";
}

std::string Application::PersistentDataPath() {
  return Get().persistent;
}
void Application::PersistentDataPath(std::string value) {
  Get().persistent = WithoutTrailingSeparator(std::move(value));
}

std::string Application::StreamingAssetsPath() {
  return Get().streaming;
}
void Application::StreamingAssetsPath(std::string value) {
  Get().streaming = WithoutTrailingSeparator(std::move(value));
}

std::string Application::DataPath() {
  return Get().data;
}
void Application::DataPath(std::string value) {
  Get().data = WithoutTrailingSeparator(std::move(value));
}

std::string Application::TemporaryCachePath() {
  if (!Get().temporary.empty()) {
    return Get().temporary;
  }
  // Failure is reported through ec instead of an exception. The result is not stored, so an unset
  // folder is looked up on each call.
  std::error_code ec;
  auto system = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : WithoutTrailingSeparator(system.string());
}
void Application::TemporaryCachePath(std::string value) {
  Get().temporary = WithoutTrailingSeparator(std::move(value));
}

RuntimePlatform Application::Platform() {
  return Get().platform;
}
void Application::Platform(RuntimePlatform value) {
  Get().platform = value;
}

bool Application::IsDevelopmentBuild() {
  return Get().development;
}
void Application::IsDevelopmentBuild(bool value) {
  Get().development = value;
}

bool Application::IsPlaying() {
  return Get().playing;
}
void Application::IsPlaying(bool value) {
  Get().playing = value;
}

void Application::Quit() {
  gQuit.store(true);
}
bool Application::QuitRequested() {
  return gQuit.load();
}
void Application::ClearQuitRequest() {
  gQuit.store(false);
}

bool Application::DeveloperConsoleVisible() {
  return Get().console;
}
void Application::DeveloperConsoleVisible(bool value) {
  Get().console = value;
}

std::int64_t Application::TotalAllocatedMemory() {
#ifdef GC_ASAN
  // The sanitizer's allocator replaces malloc, so glibc's arenas would not see the heap.
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  // Bytes in use in the arenas plus the large blocks that malloc maps on their own.
  struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

void Application::Reset() {
  // A fresh State brings back the member defaults, so a field added there is reset too. The quit
  // flag is outside it and needs its own store.
  Get() = State{};
  gQuit.store(false);
}

} // namespace engine
