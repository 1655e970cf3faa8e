#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/android/java_object.h"

namespace engine::android {

/// The body of a static method (or of an activity method): takes the call's arguments, answers
/// its result (`Value{}` for void or null). Throwing a JavaError is the method raising a Java
/// exception; any other exception reaches the caller as a java.lang.RuntimeException.
using StaticMethod = std::function<Value(const std::vector<Value>& args)>;
/// The body of an instance method; `self` is the object it was called on.
using InstanceMethod = std::function<Value(const JavaObject& self, const std::vector<Value>& args)>;

/// Priorities of the Android system log, with Android's values.
enum class LogPriority : int { Verbose = 2, Debug = 3, Info = 4, Warn = 5, Error = 6 };
/// 'V', 'D', 'I', 'W' or 'E'.
[[nodiscard]] char PriorityLetter(LogPriority priority);

/// One line of the Android system log.
struct LogRecord {
  LogPriority priority = LogPriority::Info;
  std::string tag;
  std::string message;
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

/// One call made on an object of the activity class, whether a method was found or not.
struct ActivityCall {
  std::string method;
  std::vector<Value> args;
  /// The signature the call asked for, e.g. "(Ljava/lang/String;)V".
  std::string signature;
};

/// Receives each system-log line as it is written, on the writing thread.
using LogSink = std::function<void(const LogRecord&)>;

/// The simulated Java side of the process: classes with static methods and fields, objects with
/// instance methods, the engine's player class whose static field "currentActivity" holds the
/// main activity, the class "android.util.Log" writing to the system log, and the queue of
/// messages sent from the Java side to scene objects. One per process; every function may be
/// called from any thread. Method bodies run without the runtime's lock held, so they may call
/// back into the bridge.
class Runtime {
public:
  /// The engine's player class; its static field "currentActivity" gives the main activity.
  static constexpr const char* kPlayerClass = "engine.player.EnginePlayer";
  /// The class of the main activity; the host registers its methods.
  static constexpr const char* kActivityClass = "engine.player.EngineActivity";
  /// The Android log class, with static "v", "d", "i", "w", "e" (tag, message) answering an int.
  static constexpr const char* kLogClass = "android.util.Log";
  /// Lines of system log kept for `SystemLog`; older ones are dropped.
  static constexpr std::size_t kSystemLogCapacity = 10000;

  /// Back to the start state: only the built-in classes (player, activity without methods, log),
  /// a fresh activity in "currentActivity", empty system log and call record, no sink, no
  /// queued messages. Handles made before stay usable and see the new registrations.
  static void Reset();

  /// Makes a class known (with no members) unless it is already.
  static void RegisterClass(const std::string& className);
  /// Whether a class of that dotted name is known.
  [[nodiscard]] static bool HasClass(const std::string& className);
  /// Adds (or replaces, for the same name and signature) a static method. `signature` is a JNI
  /// method signature such as "(Ljava/lang/String;)I"; ArgumentError when it is malformed.
  static void RegisterStaticMethod(const std::string& className, const std::string& name,
                                   const std::string& signature, StaticMethod body);
  /// Adds (or replaces) an instance method of a class, as `RegisterStaticMethod`.
  static void RegisterMethod(const std::string& className, const std::string& name,
                             const std::string& signature, InstanceMethod body);
  /// Sets a static field of type `descriptor` ("I", "Ljava/lang/String;", "Lfoo/Bar;").
  /// ArgumentError when the descriptor is malformed or `value` does not fit it.
  static void SetStaticField(const std::string& className, const std::string& name,
                             const std::string& descriptor, Value value);
  /// A new object of a class (made known if it is not).
  [[nodiscard]] static JavaObject NewObject(const std::string& className);

  /// The main activity made by the last `Reset` (also while "currentActivity" is cleared).
  [[nodiscard]] static JavaObject Activity();
  /// Sets "currentActivity": the activity, another object, or null (no activity yet).
  static void SetCurrentActivity(const JavaObject& activity);
  /// Adds (or replaces) a method of the activity class, as `RegisterMethod`.
  static void RegisterActivityMethod(const std::string& name, const std::string& signature,
                                     StaticMethod body);
  /// Every call made on the activity class since the last `Reset` or `ClearActivityCalls`.
  [[nodiscard]] static std::vector<ActivityCall> ActivityCalls();
  static void ClearActivityCalls();

  /// The system log kept so far (the latest `kSystemLogCapacity` lines), oldest first.
  [[nodiscard]] static std::vector<LogRecord> SystemLog();
  static void ClearSystemLog();
  /// Also hands every new system-log line to `sink` (null: to nobody).
  static void SetSystemLogSink(LogSink sink);
  /// Writes one line, as the log class's methods do.
  static void WriteSystemLog(LogPriority priority, const std::string& tag,
                             const std::string& message);

  /// Queues a text message for the method `method` of the scene object named `objectName`; the
  /// player's `MessagePump` delivers it on the main thread in the next frame. Any thread.
  static void SendMessage(const std::string& objectName, const std::string& method,
                          const std::string& message);
  /// Messages queued and not yet taken by a pump.
  [[nodiscard]] static std::size_t PendingMessageCount();
};

namespace detail {

/// A message from the Java side, waiting for the main thread.
struct QueuedMessage {
  std::string objectName;
  std::string method;
  std::string message;
};
/// Takes every queued message, oldest first.
[[nodiscard]] std::vector<QueuedMessage> TakeMessages();

} // namespace detail

} // namespace engine::android
