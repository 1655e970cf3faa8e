#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::io {

/// Standard Base64 (RFC 4648 section 4: "+" and "/", "=" padding).
class Base64 {
public:
  Base64() = delete;

  /// `bytes` as padded Base64 text without line breaks.
  [[nodiscard]] static std::string Encode(std::span<const std::uint8_t> bytes);
  /// The bytes of padded Base64 `text`; spaces, tabs and line breaks are ignored. FormatError
  /// for any other character outside the alphabet, missing or misplaced padding, a length that
  /// is not a whole number of 4-character groups, or unused bits of the last group that are set.
  [[nodiscard]] static std::vector<std::uint8_t> Decode(std::string_view text);
};

} // namespace engine::io
