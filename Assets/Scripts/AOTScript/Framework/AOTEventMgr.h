#pragma once

#include <any>
#include <string>
#include <string_view>

#include "engine/core/delegate.h"

/// The process-wide, string-keyed event bus: one listener table for events without argument and
/// one for events with one argument of any type (possibly empty). Names are exact,
/// case-sensitive texts; an empty or null name is ignored by every operation. Each listener list
/// is an immutable delegate, replaced on every change, so a broadcast calls the list it found even
/// when a listener changes the tables, and allocates nothing. The tables are made on first use, so
/// static initialisers of other files may already use the bus. Only static members; an instance
/// holds nothing. Main thread only.
class AOTEventMgr {
public:
  /// A listener of an event without argument.
  using Callback = engine::Delegate<void()>;
  /// A listener of an event with one argument.
  using CallbackWithArg = engine::Delegate<void(const std::any&)>;

  /// An event name as the caller has it: any text, or a null `const char*`, which names no event
  /// (as the empty text). Views the caller's text; valid for the call it is passed to.
  class EventName {
  public:
    EventName(const char* name)
        : text_(name != nullptr ? std::string_view(name) : std::string_view()) {}
    EventName(std::string_view name) : text_(name) {}
    EventName(const std::string& name) : text_(name) {}
    [[nodiscard]] std::string_view Text() const { return text_; }

  private:
    std::string_view text_;
  };

  /// Holds nothing.
  AOTEventMgr() = default;

  /// Appends `callback` (all its targets, in order) to the event's no-argument listeners. A
  /// missing callback makes an empty entry for a new name and changes nothing otherwise.
  static void AddListener(EventName eventName, const Callback& callback);
  /// Appends `callback` to the event's one-argument listeners, as above.
  static void AddListener(EventName eventName, const CallbackWithArg& callback);

  /// Removes the last occurrence of `callback` (as a contiguous run) from the event's
  /// no-argument listeners, and the entry once it is empty; the other table is not touched.
  static void RemoveListener(EventName eventName, const Callback& callback);
  /// The same for the one-argument listeners.
  static void RemoveListener(EventName eventName, const CallbackWithArg& callback);

  /// Calls the event's no-argument listeners in order of addition. A throwing listener ends the
  /// broadcast; its exception goes to the engine's logger and not to the caller.
  static void BroadcastMessage(EventName eventName);
  /// Calls the event's one-argument listeners with `arg`, as above.
  static void BroadcastMessage(EventName eventName, const std::any& arg);

  /// Forgets the event in both tables.
  static void RemoveAll(EventName eventName);
  /// Empties both tables.
  static void ClearAllEvents();
};
