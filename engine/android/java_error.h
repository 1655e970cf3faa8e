#pragma once

#include "engine/core/errors.h"

namespace engine::android {

/// An exception raised on the Android side of the bridge: no such class, method or field, a null
/// object, or a method that threw. The message is the Java exception's text
/// ("java.lang.NoSuchMethodError: no static method ...").
class JavaError : public Exception {
public:
  using Exception::Exception;
  [[nodiscard]] const char* Kind() const noexcept override { return "AndroidJavaException"; }
};

} // namespace engine::android
