#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/delegate.h"

/// The process-wide, string-keyed event bus: one listener table for events without argument and
/// one for events with one argument of any type (possibly empty). Names are exact,
/// case-sensitive texts; an empty name is ignored by every operation. Each listener list is an
/// immutable delegate, replaced on every change, so a broadcast calls the list it found even when
/// a listener changes the tables, and allocates nothing. Only static members; an instance holds
/// nothing. Main thread only.
class AOTEventMgr {
public:
  /// A listener of an event without argument.
  using Callback = engine::Delegate<void()>;
  /// A listener of an event with one argument.
  using CallbackWithArg = engine::Delegate<void(const std::any&)>;

  /// Holds nothing.
  AOTEventMgr() = default;

  /// Appends `callback` (all its targets, in order) to the event's no-argument listeners. A
  /// missing callback makes an empty entry for a new name and changes nothing otherwise.
  static void AddListener(std::string_view eventName, const Callback& callback);
  /// Appends `callback` to the event's one-argument listeners, as above.
  static void AddListener(std::string_view eventName, const CallbackWithArg& callback);

  /// Removes the last occurrence of `callback` (as a contiguous run) from the event's
  /// no-argument listeners, and the entry once it is empty; the other table is not touched.
  static void RemoveListener(std::string_view eventName, const Callback& callback);
  /// The same for the one-argument listeners.
  static void RemoveListener(std::string_view eventName, const CallbackWithArg& callback);

  /// Calls the event's no-argument listeners in order of addition. A throwing listener ends the
  /// broadcast; its exception goes to the engine's logger and not to the caller.
  static void BroadcastMessage(std::string_view eventName);
  /// Calls the event's one-argument listeners with `arg`, as above.
  static void BroadcastMessage(std::string_view eventName, const std::any& arg);

  /// Forgets the event in both tables.
  static void RemoveAll(std::string_view eventName);
  /// Empties both tables.
  static void ClearAllEvents();

private:
  // Transparent, so that look-ups by a name view make no key text.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };
  template <class D> using Table = std::unordered_map<std::string, D, NameHash, std::equal_to<>>;

  static Table<Callback> _handlers;
  static Table<CallbackWithArg> _handlersWithArg;
};
