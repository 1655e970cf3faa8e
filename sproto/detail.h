#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Little-endian helpers shared by the encoder and the decoder. Callers check bounds first.
namespace sproto::detail {

/// Field words and lengths are little-endian whatever the host's byte order.
inline void PutUint16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutUint32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

inline void PutUint64(std::vector<uint8_t>& out, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

/// Reads 2 bytes at `at`; the caller has checked that they are there.
inline uint16_t GetUint16(std::span<const uint8_t> in, size_t at) {
  return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

/// Reads 4 bytes at `at`; the caller has checked that they are there.
inline uint32_t GetUint32(std::span<const uint8_t> in, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  }
  return value;
}

/// Reads 8 bytes at `at`; the caller has checked that they are there.
inline uint64_t GetUint64(std::span<const uint8_t> in, size_t at) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    value |= static_cast<uint64_t>(in[at + i]) << (8 * i);
  }
  return value;
}

} // namespace sproto::detail
