#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/enum_info.h"

/// Conversions between an enum's values, its member names and 32-bit integers, with neutral
/// results where nothing matches. `T` is an enum whose members are declared with `GC_ENUM_INFO`.
///
/// Every operation walks the members ordered by value taken as unsigned of the enum's width
/// (negative values last; members that share a value keep their declaration order). The text
/// form of a value is the name of its first member in that order, or its decimal text when no
/// member has it, which equals no member name. The integer conversions need an underlying type
/// of `std::int32_t` (the default of `enum class`); `EnumTypeConvertString` works for any enum.
/// A `T` that is not an enum raises ArgumentError.
class EnumTools {
public:
  EnumTools() = delete;

  /// The value as an integer when a member has it; otherwise -999999999. TypeError on a match
  /// when the underlying type is not `std::int32_t`.
  template <class T> [[nodiscard]] static std::int32_t EnumTypeConvertInt(T ParameterEnum);

  /// The member name that is the value's text form; "" when no member has the value.
  template <class T> [[nodiscard]] static std::string EnumTypeConvertString(T ParameterEnum);

  /// The value of the first member whose value's text form is `ParameterEnumName` (exact case),
  /// so of members sharing a value only the first one's name is found; empty when none is.
  /// TypeError on a match when the underlying type is not `std::int32_t`.
  template <class T>
  [[nodiscard]] static std::optional<std::int32_t> GetEnumValue(std::string_view ParameterEnumName);

  /// The text form of the first member value equal to `ParameterEnumValue`; null when there is
  /// none. TypeError at the first member when the underlying type is not `std::int32_t`.
  template <class T>
  [[nodiscard]] static std::optional<std::string> GetEnumName(std::int32_t ParameterEnumValue);

  /// A new list of every member's value in member order (shared values repeat). TypeError at
  /// the first member when the underlying type is not `std::int32_t`.
  template <class T> [[nodiscard]] static std::vector<std::int32_t> GetEnumValues();

  /// The `T` of `value` when a member has it; otherwise `T{}` (the value 0, member or not).
  /// ArgumentError at once when the underlying type is not `std::int32_t`.
  template <class T>
  requires std::is_enum_v<T>
  [[nodiscard]] static T ValueConvertEnumType(std::int32_t value);

private:
  static constexpr std::int32_t kNoMember = -999999999;

  [[noreturn]] static void ThrowNotAnEnum();
  [[noreturn]] static void ThrowNotInt32();
  [[noreturn]] static void ThrowUnderlyingMismatch();

  // An enum without declared members would answer neutrally to everything: refuse it early.
  template <class T> static constexpr bool kListed = !std::is_enum_v<T> || engine::kHasEnumInfo<T>;

  // The members in the order of their values as unsigned numbers; built once per enum.
  template <class T> static const std::vector<engine::EnumMember<T>>& Members() {
    static const std::vector<engine::EnumMember<T>> sorted = [] {
      const auto declared = engine::EnumInfo<T>::Members();
      std::vector<engine::EnumMember<T>> list(declared.begin(), declared.end());
      std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return AsUnsigned(a.value) < AsUnsigned(b.value);
      });
      return list;
    }();
    return sorted;
  }

  template <class T> static auto AsUnsigned(T value) {
    return static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value);
  }

  // The member whose name is the text form of `value`; null when no member has the value.
  template <class T> static const engine::EnumMember<T>* FirstWithValue(T value) {
    for (const auto& m : Members<T>()) {
      if (m.value == value) {
        return &m;
      }
    }
    return nullptr;
  }

  template <class T> static std::int32_t ToInt32(T value) {
    if constexpr (std::is_same_v<std::underlying_type_t<T>, std::int32_t>) {
      return static_cast<std::int32_t>(value);
    } else {
      ThrowNotInt32();
    }
  }
};

// Text forms are equal exactly when the values are, since a value without a member shows as a
// number and no member name is one; the walks below compare values for that reason.

template <class T> std::int32_t EnumTools::EnumTypeConvertInt(T ParameterEnum) {
  static_assert(kListed<T>, "declare the enum's members with GC_ENUM_INFO");
  if constexpr (!std::is_enum_v<T>) {
    ThrowNotAnEnum();
  } else {
    if (const auto* m = FirstWithValue(ParameterEnum)) {
      return ToInt32(m->value);
    }
    return kNoMember;
  }
}

template <class T> std::string EnumTools::EnumTypeConvertString(T ParameterEnum) {
  static_assert(kListed<T>, "declare the enum's members with GC_ENUM_INFO");
  if constexpr (!std::is_enum_v<T>) {
    ThrowNotAnEnum();
  } else {
    const auto* m = FirstWithValue(ParameterEnum);
    return m != nullptr ? std::string(m->name) : std::string();
  }
}

template <class T>
std::optional<std::int32_t> EnumTools::GetEnumValue(std::string_view ParameterEnumName) {
  static_assert(kListed<T>, "declare the enum's members with GC_ENUM_INFO");
  if constexpr (!std::is_enum_v<T>) {
    ThrowNotAnEnum();
  } else {
    for (const auto& m : Members<T>()) {
      if (m.name == ParameterEnumName) {
        // Only the member that gives its value's text form is found by name.
        if (FirstWithValue(m.value) == &m) {
          return ToInt32(m.value);
        }
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
}

template <class T>
std::optional<std::string> EnumTools::GetEnumName(std::int32_t ParameterEnumValue) {
  static_assert(kListed<T>, "declare the enum's members with GC_ENUM_INFO");
  if constexpr (!std::is_enum_v<T>) {
    ThrowNotAnEnum();
  } else {
    for (const auto& m : Members<T>()) {
      if (ToInt32(m.value) == ParameterEnumValue) {
        return std::string(FirstWithValue(m.value)->name);
      }
    }
    return std::nullopt;
  }
}

template <class T> std::vector<std::int32_t> EnumTools::GetEnumValues() {
  static_assert(kListed<T>, "declare the enum's members with GC_ENUM_INFO");
  if constexpr (!std::is_enum_v<T>) {
    ThrowNotAnEnum();
  } else {
    std::vector<std::int32_t> values;
    values.reserve(Members<T>().size());
    for (const auto& m : Members<T>()) {
      values.push_back(ToInt32(m.value));
    }
    return values;
  }
}

template <class T>
requires std::is_enum_v<T> T EnumTools::ValueConvertEnumType(std::int32_t value) {
  static_assert(kListed<T>, "declare the enum's members with GC_ENUM_INFO");
  if constexpr (!std::is_same_v<std::underlying_type_t<T>, std::int32_t>) {
    ThrowUnderlyingMismatch();
  } else {
    const T candidate = static_cast<T>(value);
    return FirstWithValue(candidate) != nullptr ? candidate : T{};
  }
}
