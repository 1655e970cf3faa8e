/*
 * Keeps listener lists in two tables keyed by event name, and routes the public calls to the
 * shared Add, Remove and Broadcast templates. The overload picks the table, so one name can have
 * two independent lists. A broadcast takes hold of the list it finds and runs it inside a try
 * block, so exceptions are logged instead of reaching the sender.
 */
#include "Assets/Scripts/AOTScript/Framework/AOTEventMgr.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/errors.h"
#include "engine/core/logger.h"

namespace {

// Transparent, so that look-ups by a name view make no key text.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};
// Look-up by view needs both a transparent hash and a transparent comparison, hence equal_to<>
// without a type.
template <class D> using Table = std::unordered_map<std::string, D, NameHash, std::equal_to<>>;

struct Tables {
  // The 2 is a starting bucket count, not a limit; the map grows as names are added.
  Table<AOTEventMgr::Callback> _handlers{2};
  Table<AOTEventMgr::CallbackWithArg> _handlersWithArg{2};
};

// Made on first use: another file's static initialiser may add a listener before this file's
// statics would exist.
Tables& State() {
  static Tables tables;
  return tables;
}

template <class T, class D> void Add(T& table, std::string_view eventName, const D& callback) {
  if (eventName.empty()) {
    return;
  }
  if (auto it = table.find(eventName); it != table.end()) {
    it->second += callback; // a new list; one that a broadcast holds stays as it was
    return;
  }
  // The key is copied into a string of its own, because eventName only views the caller's text.
  table.emplace(std::string(eventName), callback);
}

template <class T, class D> void Remove(T& table, std::string_view eventName, const D& callback) {
  if (!callback || eventName.empty()) {
    return;
  }
  auto it = table.find(eventName);
  if (it == table.end()) {
    return;
  }
  // With listeners A, B, A, removing A leaves A, B.
  it->second -= callback;
  if (!it->second) {
    table.erase(it);
  }
}

template <class T, class... Args>
void Broadcast(const T& table, std::string_view eventName, const Args&... args) {
  if (eventName.empty()) {
    return;
  }
  auto it = table.find(eventName);
  // An entry may hold an empty list, since Add stores even a missing callback under a new name.
  if (it == table.end() || !it->second) {
    return;
  }
  // A handle on the list, not a copy of it: listeners may replace or erase the entry.
  const auto listeners = it->second;
  try {
    // The whole list runs as one call, so a throw from the second of three listeners skips the
    // third.
    listeners(args...);
  } catch (const std::exception& e) {
    engine::Logger::LogException(e);
  } catch (...) {
    // A thrown value of another type has no exception object to log, so one is made for it.
    engine::Logger::LogException(engine::Exception("A listener threw a non-standard exception"));
  }
}

} // namespace

void AOTEventMgr::AddListener(EventName eventName, const Callback& callback) {
  Add(State()._handlers, eventName.Text(), callback);
}

void AOTEventMgr::AddListener(EventName eventName, const CallbackWithArg& callback) {
  Add(State()._handlersWithArg, eventName.Text(), callback);
}

void AOTEventMgr::RemoveListener(EventName eventName, const Callback& callback) {
  Remove(State()._handlers, eventName.Text(), callback);
}

void AOTEventMgr::RemoveListener(EventName eventName, const CallbackWithArg& callback) {
  Remove(State()._handlersWithArg, eventName.Text(), callback);
}

void AOTEventMgr::BroadcastMessage(EventName eventName) {
  Broadcast(State()._handlers, eventName.Text());
}

void AOTEventMgr::BroadcastMessage(EventName eventName, const std::any& arg) {
  Broadcast(State()._handlersWithArg, eventName.Text(), arg);
}

void AOTEventMgr::RemoveAll(EventName eventName) {
  const std::string_view name = eventName.Text();
  if (name.empty()) {
    return;
  }
  Tables& tables = State();
  // Found by view and erased by iterator, which avoids building a string for the key.
  if (auto it = tables._handlers.find(name); it != tables._handlers.end()) {
    tables._handlers.erase(it);
  }
  if (auto it = tables._handlersWithArg.find(name); it != tables._handlersWithArg.end()) {
    tables._handlersWithArg.erase(it);
  }
}

void AOTEventMgr::ClearAllEvents() {
  Tables& tables = State();
  // A broadcast already under way still finishes its list, as it holds its own handle.
  tables._handlers.clear();
  tables._handlersWithArg.clear();
}
