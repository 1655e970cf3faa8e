/*
 * Sends log output to the engine's earlier handler or to a text file, one atomic flag choosing
 * between them for each message, and copies received messages to the Android system log. The
 * static switches and the handler methods share one state block with that flag and the file's
 * path, and every log entry bound for the file goes through one append helper. The constructor
 * keeps the handler in place at that moment, so an object must be built before it is installed as
 * the handler itself.
 */
#include "Assets/Scripts/AOTScript/Common/DebugUtil.h"

#include <atomic>
#include <string_view>

#include "engine/android/java_class.h"
#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/io/file.h"

namespace {

// The class's statics, made on its first use: the log file's path is fixed then.
struct Statics {
  std::string path = engine::Application::PersistentDataPath() + "/qellog.txt";
  std::atomic<bool> enableLogFile{false};
};

// A function-local static is built on the first call, and that initialization is thread-safe, so
// no caller sees a half-made path.
Statics& State() {
  static Statics statics;
  return statics;
}

} // namespace

DebugUtil::DebugUtil() : m_DefaultLogHandler(engine::Logger::Handler()) {
  State();
}

bool DebugUtil::EnableLogFile() {
  // Relaxed order is enough, as the flag announces no other data; the path was complete before
  // `State` returned.
  return State().enableLogFile.load(std::memory_order_relaxed);
}

void DebugUtil::EnableLogFile(bool value) {
  State().enableLogFile.store(value, std::memory_order_relaxed);
}

bool DebugUtil::EnableLog() {
  // Called only for its side effect: the path gets fixed on first use of the class, even when that
  // use never touches the file.
  State();
  return engine::Logger::Enabled();
}

void DebugUtil::EnableLog(bool value) {
  State();
  engine::Logger::Enabled(value);
  engine::Application::DeveloperConsoleVisible(value);
}

void DebugUtil::DebugConfig() {
  const bool development = engine::Application::IsDevelopmentBuild();
  EnableLog(development);
  EnableLogFile(development);
}

void DebugUtil::ClearLogFile() {
  if (!EnableLogFile()) {
    return;
  }
  const std::string& path = State().path;
  if (!engine::io::File::Exists(path)) {
    return;
  }
  engine::io::File::Delete(path);
  engine::io::File::WriteAllText(path, {});
}

void DebugUtil::OnLogCallBack(const std::string& condition, const std::string& stackTrace,
                              engine::LogType type) {
  AndroidLog(condition, engine::LogTypeName(type), LogLevel::e);
  if (EnableLogFile()) {
    Append(condition + stackTrace + "\n");
  }
}

void DebugUtil::AndroidLog(const std::string& msg, const std::string& tag, LogLevel logEnum) {
  const engine::android::JavaClass log("android.util.Log");
  // A value without a member has no name, so its number stands in: 7 gives the method name "7".
  const auto name = engine::EnumName(logEnum);
  const std::string method =
      name ? std::string(*name) : std::to_string(static_cast<std::int32_t>(logEnum));
  static_cast<void>(log.CallStatic<int>(method, tag, msg));
}

void DebugUtil::LogFormat(engine::LogType type, const engine::Object* context,
                          const std::string& format, const std::vector<std::any>& args) {
  if (!EnableLogFile()) {
    m_DefaultLogHandler->LogFormat(type, context, format, args);
    return;
  }
  Append(engine::Format(format, args) + "\n");
}

void DebugUtil::LogException(const std::exception& exception, const engine::Object* context) {
  if (!EnableLogFile()) {
    m_DefaultLogHandler->LogException(exception, context);
    return;
  }
  std::string entry = exception.what();
  // Only the engine's own exception type offers a stack trace; any other exception is logged by
  // its message alone.
  if (const auto* own = dynamic_cast<const engine::Exception*>(&exception)) {
    entry += own->StackTrace();
  }
  entry += '\n';
  Append(entry);
}

void DebugUtil::Append(const std::string& entry) {
  engine::io::File::AppendAllText(State().path, entry);
}
