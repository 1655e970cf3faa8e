#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reading the values of HTTP header fields, shared by the client and the script handlers.

namespace engine::net {

/// Whether `c` is white space around a header value (space, tab, CR or LF).
[[nodiscard]] constexpr bool IsHeaderSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// Whether `a` and `b` are equal but for the case of ASCII letters, as header names and units
/// compare.
[[nodiscard]] bool EqualsIgnoreCase(std::string_view a, std::string_view b);

/// `value` without the white space around it; a view into `value`.
[[nodiscard]] std::string_view TrimHeaderValue(std::string_view value);

/// Plain decimal digits that fit 64 bits; nullopt for anything else (empty, a sign, white space,
/// a value past 2^64 - 1).
[[nodiscard]] std::optional<std::uint64_t> ParseHeaderDecimal(std::string_view text);

} // namespace engine::net
