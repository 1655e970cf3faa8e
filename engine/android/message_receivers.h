#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"

namespace engine::android {

/// The table of component methods that messages from the Java side may call by name: a method
/// of a component class taking one text. Registered once per class and name (typically when the
/// class registers with the engine, a code module's classes when it loads); process-wide.
class MessageReceivers {
public:
  /// Lets messages named `method` call `fn` on components of class `T` (and classes derived
  /// from it). `fn` is a member function that takes the message text (std::string, by value or
  /// reference). Registering the same class and name again replaces the entry.
  template <class T, class M>
  requires std::is_base_of_v<Component, T> && std::is_invocable_v<M T::*, T&, const std::string&>
  static void Register(const std::string& method, M T::*fn) {
    Add(method, typeid(T), [fn](Component& component, const std::string& message) {
      auto* target = dynamic_cast<T*>(&component);
      if (target == nullptr) {
        return false;
      }
      std::invoke(fn, *target, message);
      return true;
    });
  }

  /// Calls the receiver named `method` on every component of `object` that has one, in
  /// component order, with `message`; answers how many were called. A receiver's exception
  /// ends the delivery and reaches the caller.
  static int Deliver(SceneObject& object, const std::string& method, const std::string& message);

private:
  using Receiver = std::function<bool(Component&, const std::string&)>;
  static void Add(const std::string& method, const std::type_info& type, Receiver receiver);
};

/// Shorthand for `MessageReceivers::Register`: `RegisterMessage<Foo>("OnReply", &Foo::OnReply)`.
template <class T, class M>
requires std::is_base_of_v<Component, T> && std::is_invocable_v<M T::*, T&, const std::string&>
void RegisterMessage(const std::string& method, M T::*fn) {
  MessageReceivers::Register<T>(method, fn);
}

} // namespace engine::android
