/*
 * Reads and checks the bundle's binary layout, and holds the little-endian and CRC helpers that
 * reading and writing share. `ReadLayout` first has `ReadBundleSize` check the header, then walks
 * the table, then checks each asset's data. The checksums form a chain: the header's covers the
 * table's, and the table's covers those of the entries. The first failed check throws FormatError,
 * so a layout is returned whole or not at all.
 */
#include "engine/assets/bundle_format.h"

#include <zlib.h>

#include <cstring>
#include <unordered_set>

#include "engine/core/errors.h"

namespace engine::assets::detail {

namespace {

[[noreturn]] void Damaged(const std::string& why) {
  throw FormatError("The bundle is damaged: " + why);
}

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // With a null buffer zlib returns its starting CRC value, which is also the result for empty
  // input.
  uLong crc = crc32_z(0L, Z_NULL, 0);
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void SetU32(std::span<std::uint8_t> at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint16_t GetU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  // Starts at the highest byte, since the lowest is stored first: 02 01 00 00 reads as 0x0102.
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

std::uint64_t GetU64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

std::uint64_t ReadBundleSize(std::span<const std::uint8_t> header) {
  if (header.size() < kBundleHeaderSize) {
    Damaged("it is shorter than its header");
  }
  const std::uint8_t* h = header.data();
  // Tested before the checksum, so data of another kind is reported as not a bundle instead of as
  // a damaged one.
  if (std::memcmp(h, kBundleMagic, sizeof kBundleMagic) != 0) {
    throw FormatError("The data is not a bundle (no bundle signature at its start)");
  }
  // The checksum sits in the last 4 of the 32 header bytes and covers the 28 before it. Once it
  // matches, an odd version below means another format version, not a flipped bit.
  if (GetU32(h + 28) != Crc32(header.first(28))) {
    Damaged("its header does not match the header checksum");
  }
  if (GetU16(h + 4) != kBundleFormatVersion) {
    throw FormatError("The bundle has format version " + std::to_string(GetU16(h + 4)) +
                      "; this engine reads version " + std::to_string(kBundleFormatVersion));
  }
  if (GetU16(h + 6) != 0) {
    Damaged("unknown header flags are set");
  }
  const std::uint64_t size = GetU64(h + 8);
  const std::uint64_t tableSize = GetU32(h + 16);
  // `tableSize` is a 32-bit value held in 64 bits, so the sum cannot wrap. A 100-byte table needs
  // a size of at least 132.
  if (size < kBundleHeaderSize + tableSize) {
    Damaged("its size is smaller than its header and table");
  }
  return size;
}

BundleLayout ReadLayout(std::span<const std::uint8_t> bytes) {
  BundleLayout layout;
  layout.size = ReadBundleSize(bytes);
  if (bytes.size() != layout.size) {
    Damaged("it holds " + std::to_string(bytes.size()) + " bytes, its header announces " +
            std::to_string(layout.size));
  }
  const std::uint8_t* h = bytes.data();
  const std::size_t tableSize = GetU32(h + 16);
  const std::uint32_t count = GetU32(h + 20);
  // Stays in range because `ReadBundleSize` made sure that header and table fit the announced
  // size, which equals `bytes.size()` here.
  const auto table = bytes.subspan(kBundleHeaderSize, tableSize);
  if (GetU32(h + 24) != Crc32(table)) {
    Damaged("its table does not match the table checksum");
  }
  // From here on the table is what the writer wrote; the checks below guard against a writer
  // that wrote nonsense with a correct checksum.
  std::size_t at = 0;
  // Must run before each read that moves `at`. As `at` never passes `tableSize`, the subtraction
  // cannot wrap.
  auto need = [&](std::size_t n) {
    if (tableSize - at < n) {
      Damaged("its table ends early");
    }
  };
  need(2);
  const std::size_t nameLength = GetU16(table.data() + at);
  at += 2;
  need(nameLength);
  layout.name.assign(reinterpret_cast<const char*>(table.data() + at), nameLength);
  at += nameLength;
  // Bounds `count` before it sizes the `reserve` below: with 50 bytes left, 50 / 24 allows 2
  // entries, so a count of 3 is refused.
  if (count > (tableSize - at) / kEntryFixedSize) {
    Damaged("its table is too short for its entries");
  }
  const std::uint64_t dataStart = kBundleHeaderSize + tableSize;
  std::unordered_set<std::string> names;
  layout.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    need(kEntryFixedSize);
    const std::uint8_t* e = table.data() + at;
    BundleEntry entry;
    const std::uint8_t type = e[0];
    // `Any` (0) is refused too, as it is only for requests and never a stored kind.
    if (type != static_cast<std::uint8_t>(AssetType::TextAsset) &&
        type != static_cast<std::uint8_t>(AssetType::ObjectTemplate)) {
      Damaged("entry " + std::to_string(i) + " has the unknown kind " + std::to_string(type));
    }
    if (e[1] != 0) {
      Damaged("entry " + std::to_string(i) + " has reserved bits set");
    }
    entry.type = static_cast<AssetType>(type);
    const std::size_t length = GetU16(e + 2);
    entry.crc = GetU32(e + 4);
    entry.offset = GetU64(e + 8);
    entry.size = GetU64(e + 16);
    at += kEntryFixedSize;
    need(length);
    entry.name.assign(reinterpret_cast<const char*>(table.data() + at), length);
    at += length;
    if (entry.name.empty()) {
      Damaged("entry " + std::to_string(i) + " has no name");
    }
    if (!names.insert(entry.name).second) {
      Damaged("the name '" + entry.name + "' appears twice");
    }
    // Compares by subtraction, because `offset + size` could overflow 64 bits. In a 200-byte
    // bundle, an entry at offset 150 may have at most 50 bytes; an empty one may start at 200.
    if (entry.offset < dataStart || entry.offset > layout.size ||
        entry.size > layout.size - entry.offset) {
      Damaged("the data of '" + entry.name + "' lies outside the bundle");
    }
    const auto data =
        bytes.subspan(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.size));
    if (Crc32(data) != entry.crc) {
      Damaged("the data of '" + entry.name + "' does not match its checksum");
    }
    layout.entries.push_back(std::move(entry));
  }
  // `count` and the table size must agree exactly, so leftover bytes are refused as well.
  if (at != tableSize) {
    Damaged("its table has bytes after the last entry");
  }
  return layout;
}

} // namespace engine::assets::detail
