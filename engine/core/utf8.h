#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace engine {

/// `bytes` as UTF-8 text: well-formed sequences are copied and each maximal ill-formed
/// subsequence becomes one U+FFFD, the way text readers replace bad input.
[[nodiscard]] std::string ReplaceInvalidUtf8(std::span<const std::uint8_t> bytes);

} // namespace engine
