#pragma once

#include <cstdint>
#include <span>

namespace engine::assets {

/// XORs every byte of `bytes` with `key`, a word at a time so that it runs at memory speed in the
/// default build. Scrambling and descrambling are the same operation.
void XorBytes(std::span<std::uint8_t> bytes, std::uint8_t key);

} // namespace engine::assets
