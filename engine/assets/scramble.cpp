#include "engine/assets/scramble.h"

#include <cstring>

namespace engine::assets {

void XorBytes(std::span<std::uint8_t> bytes, std::uint8_t key) {
  std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  const std::uint64_t wide = 0x0101010101010101ULL * key;
  std::size_t i = 0;
  // memcpy keeps the word access legal at any alignment; the compiler turns it into plain loads.
  for (; i + 32 <= size; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, data + i, sizeof w);
    w[0] ^= wide;
    w[1] ^= wide;
    w[2] ^= wide;
    w[3] ^= wide;
    std::memcpy(data + i, w, sizeof w);
  }
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, sizeof w);
    w ^= wide;
    std::memcpy(data + i, &w, sizeof w);
  }
  for (; i < size; ++i) {
    data[i] ^= key;
  }
}

} // namespace engine::assets
