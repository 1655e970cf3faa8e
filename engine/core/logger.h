#pragma once

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Object;

/// Kinds of log entries, with their fixed values.
enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

/// "Error", "Assert", "Warning", "Log", "Exception"; other values give their decimal number.
[[nodiscard]] std::string LogTypeName(LogType type);

/// Receives what the logger lets through. Install one with `Logger::SetHandler`.
class ILogHandler {
public:
  virtual ~ILogHandler() = default;
  /// One entry: `format` with `{n}` placeholders filled from `args` (see `engine::Format`).
  virtual void LogFormat(LogType type, const Object* context, const std::string& format,
                         const std::vector<std::any>& args) = 0;
  /// An exception; its text is its message followed by its stack trace.
  virtual void LogException(const std::exception& exception, const Object* context) = 0;
};

/// Called for every entry that reaches the default handler: (condition, stack trace, type).
using LogReceiver = std::function<void(const std::string&, const std::string&, LogType)>;

/// The engine's logger: one per process. While disabled, no handler and no receiver sees anything.
class Logger {
public:
  [[nodiscard]] static bool Enabled();
  static void Enabled(bool value);

  /// The handler in use; never null (the default handler unless replaced).
  [[nodiscard]] static std::shared_ptr<ILogHandler> Handler();
  /// Replaces the handler; null restores the default one.
  static void SetHandler(std::shared_ptr<ILogHandler> handler);
  /// The default handler: writes to standard error and calls the receivers.
  [[nodiscard]] static std::shared_ptr<ILogHandler> DefaultHandler();

  /// Adds a receiver; returns an id for `RemoveReceiver`.
  static int AddReceiver(LogReceiver receiver);
  static void RemoveReceiver(int id);

  /// Entry points; each goes through the handler when the logger is enabled.
  static void Log(const std::string& message, const Object* context = nullptr);
  static void LogWarning(const std::string& message, const Object* context = nullptr);
  static void LogError(const std::string& message, const Object* context = nullptr);
  static void LogException(const std::exception& exception, const Object* context = nullptr);
  static void LogFormat(LogType type, const Object* context, const std::string& format,
                        const std::vector<std::any>& args);

  /// Whether the default handler also writes to standard error (tests turn it off to stay quiet).
  static void EchoToStandardError(bool value);
  /// Back to the start state: enabled, default handler, no receivers, echo on.
  static void Reset();
};

} // namespace engine
