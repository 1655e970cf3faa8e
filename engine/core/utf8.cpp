#include "engine/core/utf8.h"

namespace engine {

std::string ReplaceInvalidUtf8(std::span<const std::uint8_t> bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Continuation bytes that may follow, and the allowed range of the first one.
    std::size_t follow = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
      high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
      text += kReplacement;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    bool whole = true;
    for (std::size_t k = 0; k < follow; ++k, ++end) {
      if (end >= bytes.size() || bytes[end] < low || bytes[end] > high) {
        whole = false;
        break;
      }
      low = 0x80;
      high = 0xBF;
    }
    if (whole) {
      text.append(reinterpret_cast<const char*>(bytes.data() + i), end - i);
    } else {
      // The byte that broke the sequence starts the next one.
      text += kReplacement;
    }
    i = end;
  }
  return text;
}

} // namespace engine
