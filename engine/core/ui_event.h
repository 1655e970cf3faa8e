#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/delegate.h"

namespace engine {

/// An event of a UI widget (a button's click, a toggle's change). Listeners that come with the
/// content (persistent) are kept apart from those added at run time; removing all listeners
/// removes only the run-time ones. Copies share nothing that either can change.
template <class... Args> class UIEvent {
public:
  using Listener = Delegate<void(Args...)>;

  /// Adds a listener that belongs to the content; it runs before every run-time listener.
  void AddPersistentListener(Listener listener) { Append(persistent_, std::move(listener)); }
  /// Number of listeners that came with the content.
  [[nodiscard]] std::size_t PersistentListenerCount() const { return Size(persistent_); }

  /// Adds a run-time listener after the others; an empty delegate is ignored.
  void AddListener(Listener listener) { Append(runtime_, std::move(listener)); }
  /// Removes every run-time listener equal to `listener`.
  void RemoveListener(const Listener& listener) {
    if (runtime_ == nullptr) {
      return;
    }
    auto rest = std::make_shared<std::vector<Listener>>(*runtime_);
    std::erase(*rest, listener);
    runtime_ = std::move(rest);
  }
  /// Removes the run-time listeners; the persistent ones stay.
  void RemoveAllListeners() { runtime_ = nullptr; }
  /// Number of listeners added at run time.
  [[nodiscard]] std::size_t RuntimeListenerCount() const { return Size(runtime_); }

  /// Calls the persistent listeners, then the run-time ones, each in order of addition. Changes
  /// that a listener makes to this event's listeners take effect from the next call. A listener
  /// that throws ends the call.
  void Invoke(Args... args) const {
    const auto persistent = persistent_;
    const auto runtime = runtime_;
    for (const auto* list : {persistent.get(), runtime.get()}) {
      if (list != nullptr) {
        for (const Listener& listener : *list) {
          listener(args...);
        }
      }
    }
  }

private:
  using List = std::shared_ptr<const std::vector<Listener>>;

  static void Append(List& list, Listener listener) {
    if (listener.IsEmpty()) {
      return;
    }
    auto grown = list != nullptr ? std::make_shared<std::vector<Listener>>(*list)
                                 : std::make_shared<std::vector<Listener>>();
    grown->push_back(std::move(listener));
    list = std::move(grown);
  }
  static std::size_t Size(const List& list) { return list == nullptr ? 0 : list->size(); }

  // Replaced on every change, never edited, so an Invoke in progress keeps its own snapshot.
  List persistent_;
  List runtime_;
};

} // namespace engine
