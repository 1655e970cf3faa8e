#pragma once

#include <string>
#include <vector>

#include "engine/android/java_object.h"

namespace engine::android {

namespace detail {
Value CallStatic(const std::string& className, const std::string& method, JavaKind result,
                 const std::vector<Value>& args);
Value GetStaticField(const std::string& className, const std::string& field, JavaKind kind);
void RequireClass(const std::string& className);
} // namespace detail

/// A handle of a Java class by its dotted name ("android.util.Log"), for its static methods and
/// fields. Holds nothing on the Java side: dropping it is its release.
class JavaClass {
public:
  /// JavaError (java.lang.ClassNotFoundException) when the runtime has no class of that name.
  explicit JavaClass(std::string className);

  /// The class's dotted name.
  [[nodiscard]] const std::string& Name() const { return name_; }

  /// Calls the static method `method` that takes arguments of these types and returns `R`
  /// (void: a method without result), synchronously on this thread. JavaError when there is no
  /// such method or it throws.
  template <JavaResult R = void, JavaArgument... Args>
  R CallStatic(const std::string& method, const Args&... args) const {
    return CallStatic<R>(method, std::vector<Value>{detail::ToJava(args)...});
  }
  /// The same with arguments gathered at run time (their types are those the values hold).
  template <JavaResult R = void>
  R CallStatic(const std::string& method, const std::vector<Value>& args) const {
    return detail::FromJava<R>(detail::CallStatic(name_, method, detail::KindOf<R>(), args));
  }

  /// The value of the static field `field`, whose type must be that of `R` (any object class
  /// for `JavaObject`). JavaError (java.lang.NoSuchFieldError) otherwise.
  template <JavaResult R>
  requires(!std::is_void_v<R>) [[nodiscard]] R GetStatic(const std::string& field) const {
    return detail::FromJava<R>(detail::GetStaticField(name_, field, detail::KindOf<R>()));
  }

private:
  std::string name_;
};

} // namespace engine::android
