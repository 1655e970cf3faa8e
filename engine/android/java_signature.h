#pragma once

// Internal: JNI type descriptors and method signatures, as the runtime matches calls to methods.

#include <string>
#include <vector>

#include "engine/android/java_object.h"

namespace engine::android::detail {

/// One Java type: its kind and its descriptor ("I", "Ljava/lang/String;",
/// "Landroid/app/Activity;").
struct JavaType {
  JavaKind kind = JavaKind::Void;
  std::string descriptor;
};

/// A method signature such as "(Ljava/lang/String;I)V".
struct Signature {
  std::vector<JavaType> parameters;
  JavaType result;
  std::string text;
};

/// Parses a method signature. ArgumentError when it is malformed.
[[nodiscard]] Signature ParseSignature(const std::string& text);
/// Parses one type descriptor (not "V"). ArgumentError when it is malformed.
[[nodiscard]] JavaType ParseType(const std::string& descriptor);

/// "Landroid/util/Log;" for "android.util.Log".
[[nodiscard]] std::string ClassDescriptor(const std::string& className);
/// The descriptor a call with these arguments and result asks for (null and objects of any
/// class as "Ljava/lang/Object;").
[[nodiscard]] std::string CallSignature(const std::vector<Value>& args, JavaKind result);
/// The descriptor standing for a kind.
[[nodiscard]] std::string KindDescriptor(JavaKind kind);

/// Whether a parameter of type `parameter` takes `arg` (null goes to any reference type).
[[nodiscard]] bool Accepts(const JavaType& parameter, const Value& arg);
/// Whether `value` is a valid value of kind `kind` (null for texts and objects; anything for void).
[[nodiscard]] bool Fits(JavaKind kind, const Value& value);

} // namespace engine::android::detail
