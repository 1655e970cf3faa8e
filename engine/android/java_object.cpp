/*
 * Turns loosely typed C++ values into bridge values, and bridge values into text. ToValue finds
 * the type held in a std::any and leaves the conversion to detail::ToJava, so run-time values
 * follow the same null and width rules as typed call arguments. ToText does not keep the type: the
 * text "1" and the int 1 come out alike.
 */
#include "engine/android/java_object.h"

#include <charconv>

#include "engine/core/errors.h"

namespace engine::android {

namespace {

// Gives the shortest text that reads back as the same number, whatever the locale: 0.1f gives
// "0.1" and 2.0 gives "2".
template <class T> std::string NumberText(T number) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace

const std::string& JavaObject::ClassName() const {
  // Static because the method returns a reference, which must stay valid for a null handle too.
  static const std::string kNone;
  return state_ ? state_->className : kNone;
}

Value ToValue(const std::any& value) {
  if (!value.has_value()) {
    return Value{};
  }
  // A std::any matches only the exact stored type, so each accepted type needs its own test; a
  // short or an unsigned int falls through to the TypeError.
  if (const auto* v = std::any_cast<std::string>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<const char*>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<char*>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<std::string_view>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<std::optional<std::string>>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<bool>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<int>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<long>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<long long>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<float>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<double>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<JavaObject>(&value)) {
    return detail::ToJava(*v);
  }
  if (const auto* v = std::any_cast<Value>(&value)) {
    return *v;
  }
  throw TypeError(std::string("A value of type ") + value.type().name() +
                  " cannot be passed to the Android side");
}

std::string ToText(const Value& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(std::int32_t v) const { return NumberText(v); }
    std::string operator()(std::int64_t v) const { return NumberText(v); }
    std::string operator()(float v) const { return NumberText(v); }
    std::string operator()(double v) const { return NumberText(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const JavaObject& v) const {
      // A Value built by hand can hold a null handle, though ToJava would have made it monostate.
      return v.IsNull() ? "null" : v.ClassName() + "@" + NumberText(v.Id());
    }
  };
  return std::visit(Visitor{}, value);
}

} // namespace engine::android
