#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sproto {

/// Zero-packs `bytes` in groups of 8 (the last one padded with zeros): a mask byte of the
/// non-zero bytes followed by them, or 0xff, a count n and n + 1 groups copied as they are.
[[nodiscard]] std::vector<uint8_t> Pack(std::span<const uint8_t> bytes);
/// Reverses Pack; the result is a whole number of groups, so it may end in padding zeros.
/// Throws Error when a group or a copied run is cut short.
[[nodiscard]] std::vector<uint8_t> Unpack(std::span<const uint8_t> packed);

} // namespace sproto
