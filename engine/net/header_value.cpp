/*
 * Compares, trims and parses header text byte by byte with ASCII rules alone, so the locale has no
 * influence and nothing is allocated.
 */
#include "engine/net/header_value.h"

#include <limits>

namespace engine::net {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

std::string_view TrimHeaderValue(std::string_view value) {
  while (!value.empty() && IsHeaderSpace(value.front())) {
    value.remove_prefix(1);
  }
  // A value of nothing but white space is already empty here, hence the repeated check before
  // `back()`.
  while (!value.empty() && IsHeaderSpace(value.back())) {
    value.remove_suffix(1);
  }
  return value;
}

std::optional<std::uint64_t> ParseHeaderDecimal(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed: after
    // 1844674407370955161 a 5 still fits, giving 2^64 - 1, while a 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

} // namespace engine::net
