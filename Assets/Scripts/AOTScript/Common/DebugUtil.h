#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/AOTScript/Common/AOTSingleton.h"
#include "engine/core/enum_info.h"
#include "engine/core/logger.h"

/// Levels of the Android system log; each member is named after the log class's method.
enum class LogLevel : std::int32_t { v = 0, d = 1, i = 2, w = 3, e = 4 };
GC_ENUM_INFO(LogLevel, v, d, i, w, e);

/// The game code's control over log output: the engine logger's switch, an optional log file
/// "/qellog.txt" in the persistent data folder (appended one entry at a time, each ending in
/// "\n"), a log handler that writes into that file instead of passing messages on, and a log
/// receiver that copies every message to the Android system log. Nothing installs the handler
/// or the receiver but the game code. Of the settings it reads only the development flag (through
/// the application), never a secret.
class DebugUtil : public SingletonTemplate<DebugUtil>, public engine::ILogHandler {
public:
  /// Captures the engine logger's handler of this moment as the one to pass messages on to.
  DebugUtil();

  /// Whether messages go to the log file; false at every start, never saved.
  [[nodiscard]] static bool EnableLogFile();
  /// Sets the file flag; creates, opens or clears nothing.
  static void EnableLogFile(bool value);
  /// Whether the engine's logger is enabled.
  [[nodiscard]] static bool EnableLog();
  /// Enables or disables the engine's logger, then shows or hides the developer console.
  static void EnableLog(bool value);
  /// Logging, the console and the file on in development builds, all off in release builds.
  static void DebugConfig();
  /// With the file flag on and the file present: leaves it empty. Otherwise nothing.
  static void ClearLogFile();
  /// The engine's log-message receiver: `condition` to the Android system log at level e,
  /// tagged with the type's name; then, with the file flag on, condition + stack trace + "\n"
  /// to the file.
  static void OnLogCallBack(const std::string& condition, const std::string& stackTrace,
                            engine::LogType type);
  /// Writes one line to the Android system log through the log class's method named after
  /// `logEnum` (a new class handle per call). An undeclared level names no method: JavaError.
  static void AndroidLog(const std::string& msg, const std::string& tag, LogLevel logEnum);

  /// File flag off: passes everything unchanged to the earlier handler. On: appends the
  /// formatted text + "\n" to the file (FormatError for a format that does not fit `args`).
  void LogFormat(engine::LogType type, const engine::Object* context, const std::string& format,
                 const std::vector<std::any>& args) override;
  /// File flag off: passes both to the earlier handler. On: appends the message directly
  /// followed by the stack trace, + "\n", to the file.
  void LogException(const std::exception& exception, const engine::Object* context) override;

private:
  /// Appends one entry: the file is opened, written and closed again.
  static void Append(const std::string& entry);

  std::shared_ptr<engine::ILogHandler> m_DefaultLogHandler;
};
