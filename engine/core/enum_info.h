/*
 * Gives enums a compile-time declared table of names and values, for conversion to and from text.
 * The primary `EnumInfo` template has an empty table, and `GC_ENUM_INFO` specialises it for one
 * enum with a static array. `EnumName` and `EnumParse` scan whichever table applies, so both
 * compile for an undeclared enum and simply find nothing. The macros below the templates count the
 * listed members, choose the step macro for that count and let it write one array entry per
 * member. The declaration has to come before the first use of `EnumInfo` for that enum, since a
 * template cannot be specialised after it has been instantiated.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace engine {

/// One member of an enum: its name and value.
template <class E> struct EnumMember {
  // Views the string literal made by `GC_ENUM_MEMBER_`, so names returned from the table stay
  // valid for the whole run.
  std::string_view name;
  E value;
};

/// The members of enum `E` in declaration order. Declared next to each enum with
/// `GC_ENUM_INFO(E, A, B, ...)`; enums without a declaration have no members listed.
template <class E> struct EnumInfo {
  static constexpr bool kDeclared = false;
  static std::span<const EnumMember<E>> Members() { return {}; }
};

/// Whether `E` has its members declared.
template <class E> inline constexpr bool kHasEnumInfo = EnumInfo<E>::kDeclared;

/// The declared name of `value`, or nothing.
template <class E> [[nodiscard]] std::optional<std::string_view> EnumName(E value) {
  // The first match wins: if two members share a value, the one declared earlier gives the name. A
  // combination of flags has no name unless it is itself a declared member.
  for (const auto& m : EnumInfo<E>::Members()) {
    if (m.value == value) {
      return m.name;
    }
  }
  return std::nullopt;
}

/// The member named `name` (exact case), or nothing.
template <class E> [[nodiscard]] std::optional<E> EnumParse(std::string_view name) {
  // The whole text has to match, so surrounding spaces, a qualified name or a number such as "1"
  // finds nothing. Members sharing a value can each be parsed by their own name.
  for (const auto& m : EnumInfo<E>::Members()) {
    if (m.name == name) {
      return m.value;
    }
  }
  return std::nullopt;
}

} // namespace engine

// `#m` makes the text and `E::m` the value from one token, so the two cannot drift apart. The
// comma at the end lets entries follow one another, and an initialiser list accepts it after the
// last. A member must not share its name with a macro, which would be expanded on the way here.
#define GC_ENUM_MEMBER_(E, m) ::engine::EnumMember<E>{#m, E::m},
// Forces another scan, for preprocessors that pass `__VA_ARGS__` on as one argument instead of
// splitting it at the commas.
#define GC_ENUM_EXPAND_(x) x
// End of the chain: one member and nothing left to pass on.
#define GC_ENUM_FOR_EACH_1_(E, m) GC_ENUM_MEMBER_(E, m)
// Macros cannot recurse, so there is one per count; each writes the first member and hands the
// rest to the next lower one. With Red, Green, Blue, step 3 writes Red, step 2 Green and step 1
// Blue, which keeps declaration order.
#define GC_ENUM_FOR_EACH_2_(E, m, ...)                                                             \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_1_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_3_(E, m, ...)                                                             \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_2_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_4_(E, m, ...)                                                             \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_3_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_5_(E, m, ...)                                                             \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_4_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_6_(E, m, ...)                                                             \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_5_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_7_(E, m, ...)                                                             \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_6_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_8_(E, m, ...)                                                             \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_7_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_9_(E, m, ...)                                                             \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_8_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_10_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_9_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_11_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_10_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_12_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_11_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_13_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_12_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_14_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_13_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_15_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_14_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_16_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_15_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_17_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_16_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_18_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_17_(E, __VA_ARGS__))
#define GC_ENUM_FOR_EACH_19_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_18_(E, __VA_ARGS__))
// The longest list supported. Raising the limit takes a new step here, another placeholder in
// `GC_ENUM_COUNT_` and a higher first number in `GC_ENUM_PICK_`, all together.
#define GC_ENUM_FOR_EACH_20_(E, m, ...)                                                            \
  GC_ENUM_MEMBER_(E, m) GC_ENUM_EXPAND_(GC_ENUM_FOR_EACH_19_(E, __VA_ARGS__))
// Yields its 21st argument, whatever the others are.
#define GC_ENUM_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, \
                       _18, _19, _20, N, ...)                                                      \
  N
// The members push the descending numbers to the right, so the one landing in 21st place is their
// count. Three members fill places 1 to 3, the numbers 20 down to 4 fill places 4 to 20, and 3
// comes next. The closing 0 leaves something for the `...` even with a single member.
#define GC_ENUM_PICK_(...)                                                                         \
  GC_ENUM_EXPAND_(GC_ENUM_COUNT_(__VA_ARGS__, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, \
                                 6, 5, 4, 3, 2, 1, 0))
// `##` pastes its operands unexpanded, so this must be reached through `GC_ENUM_CAT_`.
#define GC_ENUM_CAT2_(a, b) a##b
// The extra level expands the arguments first. For three members `GC_ENUM_PICK_` becomes 3, the
// inner paste makes `3_` and the outer one `GC_ENUM_FOR_EACH_3_`.
#define GC_ENUM_CAT_(a, b) GC_ENUM_CAT2_(a, b)

/// Declares the members of enum `E` (up to 20) for `engine::EnumInfo`, in declaration order.
/// Use at namespace scope outside any namespace: GC_ENUM_INFO(my::Colour, Red, Green, Blue)
#define GC_ENUM_INFO(E, ...)                                                                       \
  template <> struct engine::EnumInfo<E> {                                                         \
    static constexpr bool kDeclared = true;                                                        \
    static std::span<const ::engine::EnumMember<E>> Members() {                                    \
      static const ::engine::EnumMember<E> kMembers[] = {GC_ENUM_EXPAND_(GC_ENUM_CAT_(             \
          GC_ENUM_FOR_EACH_, GC_ENUM_CAT_(GC_ENUM_PICK_(__VA_ARGS__), _))(E, __VA_ARGS__))};       \
      return kMembers;                                                                             \
    }                                                                                              \
  }
