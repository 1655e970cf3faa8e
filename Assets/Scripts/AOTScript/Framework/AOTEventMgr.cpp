#include "Assets/Scripts/AOTScript/Framework/AOTEventMgr.h"

#include <exception>

#include "engine/core/errors.h"
#include "engine/core/logger.h"

AOTEventMgr::Table<AOTEventMgr::Callback> AOTEventMgr::_handlers(2);
AOTEventMgr::Table<AOTEventMgr::CallbackWithArg> AOTEventMgr::_handlersWithArg(2);

namespace {

template <class Table, class D>
void Add(Table& table, std::string_view eventName, const D& callback) {
  if (eventName.empty()) {
    return;
  }
  if (auto it = table.find(eventName); it != table.end()) {
    it->second += callback; // a new list; one that a broadcast holds stays as it was
    return;
  }
  table.emplace(std::string(eventName), callback);
}

template <class Table, class D>
void Remove(Table& table, std::string_view eventName, const D& callback) {
  if (!callback || eventName.empty()) {
    return;
  }
  auto it = table.find(eventName);
  if (it == table.end()) {
    return;
  }
  it->second -= callback;
  if (!it->second) {
    table.erase(it);
  }
}

template <class Table, class... Args>
void Broadcast(const Table& table, std::string_view eventName, const Args&... args) {
  if (eventName.empty()) {
    return;
  }
  auto it = table.find(eventName);
  if (it == table.end() || !it->second) {
    return;
  }
  // A handle on the list, not a copy of it: listeners may replace or erase the entry.
  const auto listeners = it->second;
  try {
    listeners(args...);
  } catch (const std::exception& e) {
    engine::Logger::LogException(e);
  } catch (...) {
    engine::Logger::LogException(engine::Exception("A listener threw a non-standard exception"));
  }
}

} // namespace

void AOTEventMgr::AddListener(std::string_view eventName, const Callback& callback) {
  Add(_handlers, eventName, callback);
}

void AOTEventMgr::AddListener(std::string_view eventName, const CallbackWithArg& callback) {
  Add(_handlersWithArg, eventName, callback);
}

void AOTEventMgr::RemoveListener(std::string_view eventName, const Callback& callback) {
  Remove(_handlers, eventName, callback);
}

void AOTEventMgr::RemoveListener(std::string_view eventName, const CallbackWithArg& callback) {
  Remove(_handlersWithArg, eventName, callback);
}

void AOTEventMgr::BroadcastMessage(std::string_view eventName) {
  Broadcast(_handlers, eventName);
}

void AOTEventMgr::BroadcastMessage(std::string_view eventName, const std::any& arg) {
  Broadcast(_handlersWithArg, eventName, arg);
}

void AOTEventMgr::RemoveAll(std::string_view eventName) {
  if (eventName.empty()) {
    return;
  }
  if (auto it = _handlers.find(eventName); it != _handlers.end()) {
    _handlers.erase(it);
  }
  if (auto it = _handlersWithArg.find(eventName); it != _handlersWithArg.end()) {
    _handlersWithArg.erase(it);
  }
}

void AOTEventMgr::ClearAllEvents() {
  _handlers.clear();
  _handlersWithArg.clear();
}
