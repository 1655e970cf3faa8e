#pragma once

#include <stdexcept>
#include <string>

namespace engine {

/// Base of the engine's exceptions. `Message()` is the text without the kind; `what()` is the same.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  /// The kind's name as the logger shows it ("NullReferenceException").
  [[nodiscard]] virtual const char* Kind() const noexcept { return "Exception"; }
  [[nodiscard]] std::string Message() const { return what(); }
  /// Stack trace text, empty unless the thrower supplied one.
  [[nodiscard]] const std::string& StackTrace() const noexcept { return stackTrace_; }
  void StackTrace(std::string trace) { stackTrace_ = std::move(trace); }

private:
  std::string stackTrace_;
};

#define GC_ENGINE_EXCEPTION(Name, Base, KindText)                                                  \
  class Name : public Base {                                                                       \
  public:                                                                                          \
    using Base::Base;                                                                              \
    [[nodiscard]] const char* Kind() const noexcept override { return KindText; }                  \
  }

/// A missing object was used.
GC_ENGINE_EXCEPTION(NullReferenceError, Exception, "NullReferenceException");
/// An argument was out of range or malformed.
GC_ENGINE_EXCEPTION(ArgumentError, Exception, "ArgumentException");
/// A value was not of the expected type.
GC_ENGINE_EXCEPTION(TypeError, Exception, "InvalidCastException");
/// An operation that this object does not support.
GC_ENGINE_EXCEPTION(NotImplementedError, Exception, "NotImplementedException");
/// An operation that is not valid in the object's current state.
GC_ENGINE_EXCEPTION(InvalidOperationError, Exception, "InvalidOperationException");
/// A file or folder operation failed.
GC_ENGINE_EXCEPTION(IOError, Exception, "IOException");
/// A file that was needed does not exist.
GC_ENGINE_EXCEPTION(FileNotFoundError, IOError, "FileNotFoundException");
/// Malformed text or data (JSON, Base64, a damaged file).
GC_ENGINE_EXCEPTION(FormatError, Exception, "FormatException");
/// A cryptographic check or operation failed (bad padding, bad signature).
GC_ENGINE_EXCEPTION(CryptoError, Exception, "CryptographicException");

#undef GC_ENGINE_EXCEPTION

} // namespace engine
