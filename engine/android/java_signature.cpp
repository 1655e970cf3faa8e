/*
 * Parses JNI descriptors into kinds and compares those with the values of a call. One recursive
 * reader serves both single types and whole signatures; it advances a position owned by its
 * caller, and the parsers then check that no text is left over. Accepts and Fits go by kind alone,
 * so two different object classes look the same to them, while the descriptor keeps the exact
 * class. In the other direction, CallSignature builds a descriptor from a call's values.
 */
#include "engine/android/java_signature.h"

#include <algorithm>

#include "engine/core/errors.h"

namespace engine::android::detail {

namespace {

constexpr const char* kStringDescriptor = "Ljava/lang/String;";
constexpr const char* kObjectDescriptor = "Ljava/lang/Object;";

// Reads one type at `pos` and moves past it; `allowVoid` for results.
JavaType ReadType(const std::string& text, std::size_t& pos, bool allowVoid) {
  // Declared to return a JavaType so that callers can write "return fail()", though it always
  // throws.
  auto fail = [&text]() -> JavaType {
    throw ArgumentError("Malformed Java type signature \"" + text + "\"");
  };
  if (pos >= text.size()) {
    return fail();
  }
  const std::size_t begin = pos;
  const char c = text[pos++];
  JavaType type;
  switch (c) {
  case 'V':
    if (!allowVoid) {
      return fail();
    }
    type.kind = JavaKind::Void;
    break;
  case 'Z':
    type.kind = JavaKind::Boolean;
    break;
  case 'I':
    type.kind = JavaKind::Int;
    break;
  case 'J':
    type.kind = JavaKind::Long;
    break;
  case 'F':
    type.kind = JavaKind::Float;
    break;
  case 'D':
    type.kind = JavaKind::Double;
    break;
  case 'L': {
    const std::size_t end = text.find(';', pos);
    // The second test refuses an empty class name, "L;".
    if (end == std::string::npos || end == pos) {
      return fail();
    }
    pos = end + 1;
    type.kind = JavaKind::Object;
    break;
  }
  case '[':
    // Arrays travel as objects; their element type only has to be well formed.
    ReadType(text, pos, false);
    type.kind = JavaKind::Object;
    break;
  default:
    return fail();
  }
  // By now pos stands just past the type: in "(Ljava/lang/String;I)V" the first parameter runs
  // from 1 up to 19, which is 18 characters.
  type.descriptor = text.substr(begin, pos - begin);
  // A string was read as Object under 'L' and is refined here; an array of strings begins with '['
  // and stays Object.
  if (type.descriptor == kStringDescriptor) {
    type.kind = JavaKind::String;
  }
  return type;
}

} // namespace

Signature ParseSignature(const std::string& text) {
  Signature signature;
  signature.text = text;
  if (text.empty() || text[0] != '(') {
    throw ArgumentError("Malformed Java method signature \"" + text + "\"");
  }
  std::size_t pos = 1;
  // Each ReadType call moves pos forward or throws, so the loop ends; "(I" runs to the end of the
  // text and is refused below.
  while (pos < text.size() && text[pos] != ')') {
    signature.parameters.push_back(ReadType(text, pos, false));
  }
  if (pos >= text.size()) {
    throw ArgumentError("Malformed Java method signature \"" + text + "\"");
  }
  ++pos;
  signature.result = ReadType(text, pos, true);
  // Text after the result is an error: "()VI" stops at 3 of 4 characters.
  if (pos != text.size()) {
    throw ArgumentError("Malformed Java method signature \"" + text + "\"");
  }
  return signature;
}

JavaType ParseType(const std::string& descriptor) {
  std::size_t pos = 0;
  JavaType type = ReadType(descriptor, pos, false);
  if (pos != descriptor.size()) {
    throw ArgumentError("Malformed Java type signature \"" + descriptor + "\"");
  }
  return type;
}

std::string ClassDescriptor(const std::string& className) {
  std::string slashed = className;
  std::replace(slashed.begin(), slashed.end(), '.', '/');
  return "L" + slashed + ";";
}

std::string KindDescriptor(JavaKind kind) {
  switch (kind) {
  case JavaKind::Void:
    return "V";
  case JavaKind::Boolean:
    return "Z";
  case JavaKind::Int:
    return "I";
  case JavaKind::Long:
    return "J";
  case JavaKind::Float:
    return "F";
  case JavaKind::Double:
    return "D";
  case JavaKind::String:
    return kStringDescriptor;
  case JavaKind::Object:
    return kObjectDescriptor;
  }
  return kObjectDescriptor;
}

// An int and a null with a void result give "(ILjava/lang/Object;)V", so the text can differ from
// the declared signature of a method whose parameters Accepts would match.
std::string CallSignature(const std::vector<Value>& args, JavaKind result) {
  std::string text = "(";
  for (const Value& arg : args) {
    text += std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool>) {
            return KindDescriptor(JavaKind::Boolean);
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            return KindDescriptor(JavaKind::Int);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return KindDescriptor(JavaKind::Long);
          } else if constexpr (std::is_same_v<T, float>) {
            return KindDescriptor(JavaKind::Float);
          } else if constexpr (std::is_same_v<T, double>) {
            return KindDescriptor(JavaKind::Double);
          } else if constexpr (std::is_same_v<T, std::string>) {
            return KindDescriptor(JavaKind::String);
          } else {
            return KindDescriptor(JavaKind::Object); // null or an object of any class
          }
        },
        arg);
  }
  return text + ")" + KindDescriptor(result);
}

// Wants the exact kind, with no widening: an int32 is refused by a long parameter, and a text by
// an Object parameter, even one declared as java.lang.Object.
bool Accepts(const JavaType& parameter, const Value& arg) {
  switch (parameter.kind) {
  case JavaKind::Boolean:
    return std::holds_alternative<bool>(arg);
  case JavaKind::Int:
    return std::holds_alternative<std::int32_t>(arg);
  case JavaKind::Long:
    return std::holds_alternative<std::int64_t>(arg);
  case JavaKind::Float:
    return std::holds_alternative<float>(arg);
  case JavaKind::Double:
    return std::holds_alternative<double>(arg);
  case JavaKind::String:
    return std::holds_alternative<std::string>(arg) || std::holds_alternative<std::monostate>(arg);
  case JavaKind::Object:
    return std::holds_alternative<JavaObject>(arg) || std::holds_alternative<std::monostate>(arg);
  case JavaKind::Void:
    return false;
  }
  return false;
}

bool Fits(JavaKind kind, const Value& value) {
  // Void has to be answered first, because Accepts refuses every value for it.
  if (kind == JavaKind::Void) {
    return true;
  }
  // The descriptor can stay empty, since Accepts reads only the kind.
  return Accepts(JavaType{kind, {}}, value);
}

} // namespace engine::android::detail
