#pragma once

// Internal: the byte layout of a bundle, shared by the writer and the reader. The format is
// described in docs/bundle-format.md.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/asset_type.h"

namespace engine::assets::detail {

inline constexpr std::uint8_t kBundleMagic[4] = {'G', 'C', 'A', 'B'};
inline constexpr std::uint16_t kBundleFormatVersion = 1;
/// Bytes of the fixed header.
inline constexpr std::size_t kBundleHeaderSize = 32;
/// Bytes of one entry record before its name.
inline constexpr std::size_t kEntryFixedSize = 24;
/// Longest bundle or asset name (its length is stored in 16 bits).
inline constexpr std::size_t kMaxNameLength = 0xFFFF;

/// One asset of a bundle: where its bytes lie inside the bundle.
struct BundleEntry {
  AssetType type = AssetType::TextAsset;
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

/// What the header and the table of a bundle say.
struct BundleLayout {
  std::string name;
  std::uint64_t size = 0;
  std::vector<BundleEntry> entries;
};

/// The bundle size that `header` (at least `kBundleHeaderSize` bytes) announces. FormatError
/// when the header is not a bundle header of this format or is damaged.
[[nodiscard]] std::uint64_t ReadBundleSize(std::span<const std::uint8_t> header);
/// Checks the whole bundle `bytes` (exactly the announced size) and answers its layout: header,
/// table and every entry's CRC. FormatError saying what is wrong.
[[nodiscard]] BundleLayout ReadLayout(std::span<const std::uint8_t> bytes);
/// CRC-32 (the zlib polynomial) of `bytes`.
[[nodiscard]] std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

/// Little-endian stores and loads.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value);
void SetU32(std::span<std::uint8_t> at, std::uint32_t value);
[[nodiscard]] std::uint16_t GetU16(const std::uint8_t* at);
[[nodiscard]] std::uint32_t GetU32(const std::uint8_t* at);
[[nodiscard]] std::uint64_t GetU64(const std::uint8_t* at);

} // namespace engine::assets::detail
