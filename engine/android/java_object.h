#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine::android {

class JavaObject;

/// A value crossing the bridge: null (also "no result"), boolean, int, long, float, double, text
/// or a non-null object. A null text or object travels as `std::monostate`.
using Value = std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double,
                           std::string, JavaObject>;

namespace detail {

/// One object of the simulated Java side: its class (dotted name) and a number for its text form.
struct ObjectState {
  std::string className;
  std::uint64_t id = 0;
};

/// The kinds of Java types that the bridge tells apart when it chooses a method or field.
enum class JavaKind { Void, Boolean, Int, Long, Float, Double, String, Object };

template <class T>
inline constexpr bool kIsJavaResult =
    std::is_void_v<T> || std::is_same_v<T, bool> || std::is_same_v<T, int> ||
    std::is_same_v<T, long> || std::is_same_v<T, long long> || std::is_same_v<T, float> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, JavaObject>;

template <class T>
inline constexpr bool kIsJavaArgument =
    std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, Value> ||
    (!std::is_void_v<T> && kIsJavaResult<T>) || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
    (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);

} // namespace detail

/// Types that bridge calls take as arguments: bool, int (Java int), long and long long (Java
/// long), float, double, texts (std::string, string_view, C strings, std::optional<std::string>
/// whose empty state is a null String), `JavaObject`, `Value`, and nullptr (a null reference).
template <class T>
concept JavaArgument = detail::kIsJavaArgument<std::remove_cvref_t<T>>;

/// Types that bridge calls give back: void, bool, int, long, long long, float, double,
/// std::string (a null String gives ""), std::optional<std::string> (a null String gives
/// nullopt) and `JavaObject` (possibly null).
template <class T>
concept JavaResult = detail::kIsJavaResult<T>;

/// A handle of an object on the Java side, or the null reference. Copies refer to the same
/// object; two handles are equal when they refer to the same object. Safe to keep for the life
/// of the process.
class JavaObject {
public:
  /// The null reference.
  JavaObject() = default;
  /// Internal: objects are made by `Runtime::NewObject`.
  explicit JavaObject(std::shared_ptr<const detail::ObjectState> state)
      : state_(std::move(state)) {}

  [[nodiscard]] bool IsNull() const { return state_ == nullptr; }
  explicit operator bool() const { return state_ != nullptr; }
  /// The object's class in dotted form ("engine.player.EngineActivity"); empty for null.
  [[nodiscard]] const std::string& ClassName() const;
  /// A number that tells this object apart from the others of its class; 0 for null.
  [[nodiscard]] std::uint64_t Id() const { return state_ ? state_->id : 0; }

  /// Calls the instance method `method` of the object's class that takes arguments of these
  /// types and returns `R` (void: a method without result), synchronously on this thread.
  /// JavaError when the object is null, has no such method, or the method throws.
  template <JavaResult R = void, JavaArgument... Args>
  R Call(const std::string& method, const Args&... args) const;
  /// The same with arguments gathered at run time (their types are those the values hold).
  template <JavaResult R = void>
  R Call(const std::string& method, const std::vector<Value>& args) const;

  friend bool operator==(const JavaObject& a, const JavaObject& b) { return a.state_ == b.state_; }

private:
  std::shared_ptr<const detail::ObjectState> state_;
};

/// The bridge's value for a C++ value held in `value`: empty gives null; texts, bool, int, long,
/// long long, float, double, `JavaObject` and `Value` as for call arguments. TypeError for any
/// other type.
[[nodiscard]] Value ToValue(const std::any& value);
/// A value as text: texts as they are, numbers in decimal with a point, "true"/"false", "null",
/// an object as its class name, "@" and its id.
[[nodiscard]] std::string ToText(const Value& value);

namespace detail {

Value CallInstance(const JavaObject& self, const std::string& method, JavaKind result,
                   const std::vector<Value>& args);

template <class T> Value ToJava(const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return Value{};
  } else if constexpr (std::is_same_v<U, Value>) {
    return value;
  } else if constexpr (std::is_same_v<U, JavaObject>) {
    return value.IsNull() ? Value{} : Value{value};
  } else if constexpr (std::is_same_v<U, std::optional<std::string>>) {
    return value ? Value{std::in_place_type<std::string>, *value} : Value{};
  } else if constexpr (std::is_same_v<U, bool>) {
    return Value{std::in_place_type<bool>, value};
  } else if constexpr (std::is_same_v<U, int>) {
    return Value{std::in_place_type<std::int32_t>, value};
  } else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, long long>) {
    return Value{std::in_place_type<std::int64_t>, static_cast<std::int64_t>(value)};
  } else if constexpr (std::is_same_v<U, float>) {
    return Value{std::in_place_type<float>, value};
  } else if constexpr (std::is_same_v<U, double>) {
    return Value{std::in_place_type<double>, value};
  } else if constexpr (std::is_array_v<U>) {
    return Value{std::in_place_type<std::string>, std::string_view(value)};
  } else if constexpr (std::is_pointer_v<U>) {
    if (value == nullptr) {
      return Value{};
    }
    return Value{std::in_place_type<std::string>, std::string_view(value)};
  } else {
    return Value{std::in_place_type<std::string>, std::string_view(value)};
  }
}

template <class R> constexpr JavaKind KindOf() {
  if constexpr (std::is_void_v<R>) {
    return JavaKind::Void;
  } else if constexpr (std::is_same_v<R, bool>) {
    return JavaKind::Boolean;
  } else if constexpr (std::is_same_v<R, int>) {
    return JavaKind::Int;
  } else if constexpr (std::is_same_v<R, long> || std::is_same_v<R, long long>) {
    return JavaKind::Long;
  } else if constexpr (std::is_same_v<R, float>) {
    return JavaKind::Float;
  } else if constexpr (std::is_same_v<R, double>) {
    return JavaKind::Double;
  } else if constexpr (std::is_same_v<R, JavaObject>) {
    return JavaKind::Object;
  } else {
    return JavaKind::String;
  }
}

// The runtime has checked that `value` fits the kind of `R` before this runs.
template <class R> R FromJava(Value&& value) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, std::string>) {
    auto* text = std::get_if<std::string>(&value);
    return text != nullptr ? std::move(*text) : std::string();
  } else if constexpr (std::is_same_v<R, std::optional<std::string>>) {
    auto* text = std::get_if<std::string>(&value);
    return text != nullptr ? std::optional<std::string>(std::move(*text)) : std::nullopt;
  } else if constexpr (std::is_same_v<R, JavaObject>) {
    auto* object = std::get_if<JavaObject>(&value);
    return object != nullptr ? *object : JavaObject();
  } else if constexpr (std::is_same_v<R, int>) {
    return std::get<std::int32_t>(value);
  } else if constexpr (std::is_same_v<R, long> || std::is_same_v<R, long long>) {
    return static_cast<R>(std::get<std::int64_t>(value));
  } else {
    return std::get<R>(value);
  }
}

} // namespace detail

template <JavaResult R, JavaArgument... Args>
R JavaObject::Call(const std::string& method, const Args&... args) const {
  return Call<R>(method, std::vector<Value>{detail::ToJava(args)...});
}

template <JavaResult R>
R JavaObject::Call(const std::string& method, const std::vector<Value>& args) const {
  return detail::FromJava<R>(detail::CallInstance(*this, method, detail::KindOf<R>(), args));
}

} // namespace engine::android
