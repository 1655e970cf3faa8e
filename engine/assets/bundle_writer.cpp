/*
 * Collects named assets in memory and lays them out as one bundle: header, table, then the data in
 * the order added. Names are checked as assets are added, so `ToBytes` can store their lengths in
 * 16 bits and relies on them being unique. It changes nothing in the writer and can be called
 * again after more assets are added.
 */
#include "engine/assets/bundle_writer.h"

#include <algorithm>

#include "engine/assets/bundle_format.h"
#include "engine/content/object_template.h"
#include "engine/core/errors.h"
#include "engine/io/bytes.h"

namespace engine::assets {

BundleWriter::BundleWriter(std::string name) : name_(std::move(name)) {
  if (name_.empty() || name_.size() > detail::kMaxNameLength) {
    throw ArgumentError("A bundle name must have 1 to 65535 bytes");
  }
}

void BundleWriter::CheckName(const std::string& name) const {
  if (name.empty() || name.size() > detail::kMaxNameLength) {
    throw ArgumentError("An asset name must have 1 to 65535 bytes (bundle '" + name_ + "')");
  }
  if (std::any_of(entries_.begin(), entries_.end(),
                  [&](const Entry& e) { return e.name == name; })) {
    throw ArgumentError("The bundle '" + name_ + "' already holds an asset named '" + name + "'");
  }
}

void BundleWriter::AddTextAsset(const std::string& name, std::span<const std::uint8_t> bytes) {
  CheckName(name);
  entries_.push_back(Entry{name, AssetType::TextAsset, {bytes.begin(), bytes.end()}});
}

void BundleWriter::AddTextAsset(const std::string& name, std::string_view text) {
  AddTextAsset(name, io::AsBytes(text));
}

void BundleWriter::AddObjectTemplate(const std::string& name, std::string_view json) {
  // Both this check and the parse throw before the entry is stored, so a refused template leaves
  // the writer unchanged.
  CheckName(name);
  (void)content::ObjectTemplate::Parse(json, "bundle '" + name_ + "' asset '" + name + "'", name);
  const auto bytes = io::AsBytes(json);
  entries_.push_back(Entry{name, AssetType::ObjectTemplate, {bytes.begin(), bytes.end()}});
}

std::vector<std::uint8_t> BundleWriter::ToBytes() const {
  using namespace detail;
  std::vector<std::uint8_t> table;
  PutU16(table, static_cast<std::uint16_t>(name_.size()));
  table.insert(table.end(), name_.begin(), name_.end());
  // The full table size is needed before any entry is written, because entries store offsets from
  // the bundle's start. Bundle "ab" with one asset "x" gives 2 + 2 + 24 + 1 = 29, so the first
  // data lies at 32 + 29 = 61.
  std::size_t tableSize = table.size();
  for (const auto& e : entries_) {
    tableSize += kEntryFixedSize + e.name.size();
  }
  if (tableSize > 0xFFFFFFFFu) {
    throw ArgumentError("The bundle '" + name_ + "' has too many assets for one table");
  }
  std::uint64_t offset = kBundleHeaderSize + tableSize;
  for (const auto& e : entries_) {
    table.push_back(static_cast<std::uint8_t>(e.type));
    table.push_back(0);
    PutU16(table, static_cast<std::uint16_t>(e.name.size()));
    PutU32(table, Crc32(e.bytes));
    PutU64(table, offset);
    PutU64(table, e.bytes.size());
    table.insert(table.end(), e.name.begin(), e.name.end());
    // After the last entry this has grown to the size of the whole bundle, which the header stores
    // below.
    offset += e.bytes.size();
  }

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(offset));
  for (std::uint8_t b : kBundleMagic) {
    out.push_back(b);
  }
  PutU16(out, kBundleFormatVersion);
  PutU16(out, 0);
  PutU64(out, offset);
  PutU32(out, static_cast<std::uint32_t>(table.size()));
  PutU32(out, static_cast<std::uint32_t>(entries_.size()));
  PutU32(out, Crc32(table));
  // Computed before its own 4 bytes are appended, so it covers exactly the 28 header bytes written
  // so far. Header fields must therefore be written before this line.
  PutU32(out, Crc32(out));
  out.insert(out.end(), table.begin(), table.end());
  for (const auto& e : entries_) {
    out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  }
  return out;
}

} // namespace engine::assets
