/*
 * Passes log entries from the static entry points to one process-wide handler, which callers can
 * replace. An entry is dropped at once while logging is disabled; otherwise the current handler
 * gets it. The built-in handler turns it into text for Emit, which echoes it to standard error and
 * then calls the registered receivers. They share one LoggerState, with atomic flags for the
 * switches and a mutex for the replaceable handler and the receiver list.
 */
#include "engine/core/logger.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "engine/core/errors.h"
#include "engine/core/format.h"

namespace engine {
namespace {

struct ReceiverEntry {
  int id = 0;
  LogReceiver receiver;
};
using ReceiverList = std::vector<ReceiverEntry>;

class DefaultLogHandler final : public ILogHandler {
public:
  void LogFormat(LogType type, const Object* context, const std::string& format,
                 const std::vector<std::any>& args) override;
  void LogException(const std::exception& exception, const Object* context) override;
};

struct LoggerState {
  std::atomic<bool> enabled{true};
  std::atomic<bool> echo{true};
  // Set once and not reassigned, which is why DefaultHandler() reads it without the mutex.
  std::shared_ptr<ILogHandler> defaultHandler = std::make_shared<DefaultLogHandler>();
  std::mutex mutex;
  // Guarded by `mutex`. Callers copy the pointers and call out without the lock; the receiver
  // list is replaced on change, never edited, so a copy stays valid while it runs.
  std::shared_ptr<ILogHandler> handler;
  std::shared_ptr<const ReceiverList> receivers = std::make_shared<const ReceiverList>();
  int nextReceiverId = 1;
};

// Never destroyed, so that code running during static destruction can still log.
LoggerState& State() {
  static auto* state = new LoggerState();
  return *state;
}

// Entries logged by a receiver while it runs are not handed to the receivers again.
thread_local int receiverDepth = 0;

void Emit(LogType type, const std::string& condition, const std::string& stackTrace) {
  LoggerState& state = State();
  if (state.echo.load(std::memory_order_relaxed)) {
    std::string line = type == LogType::Log ? condition : LogTypeName(type) + ": " + condition;
    if (!stackTrace.empty()) {
      line += '\n';
      line += stackTrace;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // The echo above comes first, so an entry logged by a receiver still reaches standard error. The
  // counter is per thread, so it does not hold back entries from other threads.
  if (receiverDepth > 0) {
    return;
  }
  std::shared_ptr<const ReceiverList> receivers;
  {
    // The mutex is not recursive and is held only for the copy, so a receiver may add or remove
    // receivers while it runs. Such a change takes effect from the next entry; a receiver removed
    // meanwhile is still called for this one.
    std::lock_guard lock(state.mutex);
    receivers = state.receivers;
  }
  ++receiverDepth;
  for (const ReceiverEntry& entry : *receivers) {
    try {
      entry.receiver(condition, stackTrace, type);
    } catch (...) {
      // A failing receiver must not stop the others or the code that logged.
    }
  }
  --receiverDepth;
}

void DefaultLogHandler::LogFormat(LogType type, const Object* /*context*/,
                                  const std::string& format, const std::vector<std::any>& args) {
  // Logger has already checked this for its own calls, but code holding DefaultHandler() can call
  // it directly.
  if (!Logger::Enabled()) {
    return;
  }
  Emit(type, engine::Format(format, args), {});
}

void DefaultLogHandler::LogException(const std::exception& exception, const Object* /*context*/) {
  if (!Logger::Enabled()) {
    return;
  }
  // An engine Exception supplies its own kind and stack trace. For other types only what() is
  // used, so std::runtime_error("disk full") gives the condition "Exception: disk full" and no
  // trace.
  if (const auto* own = dynamic_cast<const Exception*>(&exception)) {
    Emit(LogType::Exception, std::string(own->Kind()) + ": " + own->Message(), own->StackTrace());
  } else {
    Emit(LogType::Exception, std::string("Exception: ") + exception.what(), {});
  }
}

void LogMessage(LogType type, const std::string& message, const Object* context) {
  if (!Logger::Enabled()) {
    return;
  }
  // The message travels as an argument, not as the format, so braces in it stay plain text. Used
  // as the format, "list {a}" would be read as a malformed item.
  Logger::Handler()->LogFormat(type, context, "{0}", {std::any(message)});
}

} // namespace

std::string LogTypeName(LogType type) {
  switch (type) {
  case LogType::Error:
    return "Error";
  case LogType::Assert:
    return "Assert";
  case LogType::Warning:
    return "Warning";
  case LogType::Log:
    return "Log";
  case LogType::Exception:
    return "Exception";
  }
  return std::to_string(static_cast<int>(type));
}

bool Logger::Enabled() {
  return State().enabled.load(std::memory_order_acquire);
}

void Logger::Enabled(bool value) {
  State().enabled.store(value, std::memory_order_release);
}

std::shared_ptr<ILogHandler> Logger::Handler() {
  LoggerState& state = State();
  std::lock_guard lock(state.mutex);
  // The returned pointer shares ownership, so a handler replaced during a call lives until that
  // call ends.
  return state.handler != nullptr ? state.handler : state.defaultHandler;
}

void Logger::SetHandler(std::shared_ptr<ILogHandler> handler) {
  LoggerState& state = State();
  std::lock_guard lock(state.mutex);
  state.handler = std::move(handler);
}

std::shared_ptr<ILogHandler> Logger::DefaultHandler() {
  return State().defaultHandler;
}

int Logger::AddReceiver(LogReceiver receiver) {
  LoggerState& state = State();
  std::lock_guard lock(state.mutex);
  // An empty receiver still uses up an id, but nothing is stored under it, so removing that id
  // later changes nothing.
  const int id = state.nextReceiverId++;
  if (receiver) {
    auto list = std::make_shared<ReceiverList>(*state.receivers);
    list->push_back({id, std::move(receiver)});
    state.receivers = std::move(list);
  }
  return id;
}

void Logger::RemoveReceiver(int id) {
  LoggerState& state = State();
  std::lock_guard lock(state.mutex);
  auto list = std::make_shared<ReceiverList>(*state.receivers);
  std::erase_if(*list, [id](const ReceiverEntry& entry) { return entry.id == id; });
  state.receivers = std::move(list);
}

void Logger::Log(const std::string& message, const Object* context) {
  LogMessage(LogType::Log, message, context);
}

void Logger::LogWarning(const std::string& message, const Object* context) {
  LogMessage(LogType::Warning, message, context);
}

void Logger::LogError(const std::string& message, const Object* context) {
  LogMessage(LogType::Error, message, context);
}

void Logger::LogException(const std::exception& exception, const Object* context) {
  if (!Enabled()) {
    return;
  }
  Handler()->LogException(exception, context);
}

void Logger::LogFormat(LogType type, const Object* context, const std::string& format,
                       const std::vector<std::any>& args) {
  if (!Enabled()) {
    return;
  }
  Handler()->LogFormat(type, context, format, args);
}

void Logger::EchoToStandardError(bool value) {
  State().echo.store(value, std::memory_order_relaxed);
}

// The id counter is not reset, so an id from before the reset cannot remove a receiver added after
// it.
void Logger::Reset() {
  LoggerState& state = State();
  std::shared_ptr<ILogHandler> oldHandler;
  std::shared_ptr<const ReceiverList> oldReceivers = std::make_shared<const ReceiverList>();
  {
    std::lock_guard lock(state.mutex);
    oldHandler = std::exchange(state.handler, nullptr);
    std::swap(oldReceivers, state.receivers);
  }
  // The old handler and receivers are released here, outside the lock, in case they log.
  state.enabled.store(true, std::memory_order_release);
  state.echo.store(true, std::memory_order_relaxed);
}

} // namespace engine
