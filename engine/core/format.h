#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/culture.h"

namespace engine {

/// Fills the composite format `format` from `args` in the current culture.
/// Items: "{index[,alignment][:spec]}"; "{{" and "}}" stand for braces. `spec` is a standard
/// numeric format (F2, N0, D3, X, E, G, P, R) or a custom one ("0.00", "#,##0.##", "0%").
/// Arguments: integers, float, double, bool ("True"/"False"), char, text types; an empty
/// `std::any`, a null pointer or an empty optional text give "". Throws FormatError for an
/// unclosed or malformed item, an index outside `args` or an invalid spec.
[[nodiscard]] std::string Format(std::string_view format, const std::vector<std::any>& args);

/// As above, with numbers in `culture`.
[[nodiscard]] std::string Format(const Culture& culture, std::string_view format,
                                 const std::vector<std::any>& args);

/// Variadic form: `Format("{0:F2} of {1}", 1.5, name)`.
template <class... Args>
[[nodiscard]] std::string Format(std::string_view format, const Args&... args) {
  return Format(format, std::vector<std::any>{std::any(args)...});
}

/// Variadic form in a given culture.
template <class... Args>
[[nodiscard]] std::string Format(const Culture& culture, std::string_view format,
                                 const Args&... args) {
  return Format(culture, format, std::vector<std::any>{std::any(args)...});
}

/// One argument as a format item with spec `spec` would show it (no alignment).
[[nodiscard]] std::string FormatValue(const std::any& value, std::string_view spec,
                                      const Culture& culture = Culture::Current());

/// `value` formatted with the numeric spec `spec` ("" is the shortest round-trip text).
[[nodiscard]] std::string FormatNumber(double value, std::string_view spec,
                                       const Culture& culture = Culture::Current());
/// A float, whose shortest text is that of the float ("0.1", not "0.100000001490116").
[[nodiscard]] std::string FormatNumber(float value, std::string_view spec,
                                       const Culture& culture = Culture::Current());
/// An integer of any width.
template <std::integral T>
[[nodiscard]] std::string FormatNumber(T value, std::string_view spec,
                                       const Culture& culture = Culture::Current()) {
  return FormatValue(std::any(value), spec, culture);
}

/// The shortest decimal text that reads back as `value`, as a number's default text: "1.5", "2",
/// "1E+15", "1E-05", with the culture's decimal separator and no group separators.
[[nodiscard]] std::string ToShortestString(double value,
                                           const Culture& culture = Culture::Current());
/// The shortest text of a float.
[[nodiscard]] std::string ToShortestString(float value,
                                           const Culture& culture = Culture::Current());

/// `value` rounded to `decimals` (0 to 15) decimals, halves to the even neighbour: it is scaled by
/// 10^decimals, rounded to a whole number and scaled back. Throws ArgumentError for other counts.
[[nodiscard]] double RoundHalfToEven(double value, int decimals);

} // namespace engine
