// Bundles as the bundle loader reads them (docs/bundle-format.md): the header, the table, each
// asset's data and the templates inside. Each input is tried as it is and once more with its
// size and checksums made right, so that the fuzzer gets past the checksums to what they guard.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_format.h"
#include "engine/assets/bundle_writer.h"
#include "engine/content/text_asset.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/io/bytes.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace detail = engine::assets::detail;
using engine::assets::AssetBundle;
using engine::assets::AssetType;
using engine::assets::BundleWriter;

using Bytes = std::vector<std::uint8_t>;

// The input with the size its header announces and every checksum it carries recomputed, as far
// as its table can be followed.
Bytes WithChecksumsFixed(std::span<const std::uint8_t> input) {
  Bytes b(input.begin(), input.end());
  const std::size_t size = b.size();
  if (size < detail::kBundleHeaderSize) {
    return b;
  }
  for (int i = 0; i < 8; ++i) {
    b[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * i));
  }
  const std::uint64_t tableSize = detail::GetU32(b.data() + 16);
  const std::uint32_t count = detail::GetU32(b.data() + 20);
  const std::uint64_t tableEnd =
      std::min<std::uint64_t>(detail::kBundleHeaderSize + tableSize, size);
  std::uint64_t at = detail::kBundleHeaderSize;
  if (at + 2 <= tableEnd) {
    at += 2 + detail::GetU16(b.data() + at);
  }
  for (std::uint32_t i = 0; i < count && at + detail::kEntryFixedSize <= tableEnd; ++i) {
    const std::uint64_t offset = detail::GetU64(b.data() + at + 8);
    const std::uint64_t length = detail::GetU64(b.data() + at + 16);
    if (offset <= size && length <= size - offset) {
      const auto crc = detail::Crc32(std::span(b).subspan(offset, length));
      detail::SetU32(std::span(b).subspan(at + 4, 4), crc);
    }
    at += detail::kEntryFixedSize + detail::GetU16(b.data() + at + 2);
  }
  if (detail::kBundleHeaderSize + tableSize <= size) {
    const auto crc = detail::Crc32(std::span(b).subspan(detail::kBundleHeaderSize, tableSize));
    detail::SetU32(std::span(b).subspan(24, 4), crc);
  }
  detail::SetU32(std::span(b).subspan(28, 4), detail::Crc32(std::span(b).first(28)));
  return b;
}

// Writing the same assets again gives a bundle that reads back to the same layout.
void CheckRewrite(std::span<const std::uint8_t> bytes, const detail::BundleLayout& layout) {
  Bytes again;
  try {
    BundleWriter writer(layout.name);
    for (const auto& entry : layout.entries) {
      const auto data = bytes.subspan(entry.offset, entry.size);
      if (entry.type == AssetType::TextAsset) {
        writer.AddTextAsset(entry.name, data);
      } else {
        writer.AddObjectTemplate(entry.name, engine::io::AsText(data));
      }
    }
    again = writer.ToBytes();
  } catch (const engine::ArgumentError&) {
    return; // a bundle without a name, which the writer does not make
  } catch (const engine::FormatError&) {
    return; // a template whose text is no template document
  }
  const detail::BundleLayout read = detail::ReadLayout(again);
  GC_FUZZ_CHECK(read.name == layout.name && read.entries.size() == layout.entries.size(),
                "a rewritten bundle has the same name and assets");
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    const auto& a = read.entries[i];
    const auto& b = layout.entries[i];
    GC_FUZZ_CHECK(a.name == b.name && a.type == b.type && a.crc == b.crc && a.size == b.size,
                  "a rewritten asset keeps its name, kind and data");
  }
}

void CheckBundle(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= detail::kBundleHeaderSize) {
    try {
      static_cast<void>(detail::ReadBundleSize(bytes.first(detail::kBundleHeaderSize)));
    } catch (const engine::FormatError&) {
    }
  }
  const Bytes copy(bytes.begin(), bytes.end());
  std::optional<detail::BundleLayout> layout;
  try {
    layout = detail::ReadLayout(bytes);
  } catch (const engine::FormatError&) {
    GC_FUZZ_CHECK(AssetBundle::LoadFromMemory(copy) == nullptr,
                  "bytes that are no bundle do not load");
    return;
  }
  for (const auto& entry : layout->entries) {
    GC_FUZZ_CHECK(entry.offset <= bytes.size() && entry.size <= bytes.size() - entry.offset,
                  "an asset's data lies inside the bundle");
  }
  const std::uint32_t crc = detail::Crc32(bytes);
  GC_FUZZ_CHECK(AssetBundle::LoadFromMemory(copy, crc ^ 1) == nullptr,
                "a bundle does not load under another CRC");
  const auto bundle = AssetBundle::LoadFromMemory(copy, crc);
  GC_FUZZ_CHECK(bundle != nullptr, "a bundle whose layout reads loads under its own CRC");
  CheckRewrite(bytes, *layout);
  for (const auto& entry : layout->entries) {
    const auto asset = bundle->LoadAsset(entry.name);
    if (entry.type == AssetType::TextAsset) {
      const auto text = std::dynamic_pointer_cast<engine::content::TextAsset>(asset);
      const auto data = bytes.subspan(entry.offset, entry.size);
      GC_FUZZ_CHECK(text != nullptr && text->Bytes() == Bytes(data.begin(), data.end()),
                    "a text asset loads with its bytes");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    engine::Logger::Enabled(false); // a bad template is a log warning
    return true;
  }();
  static_cast<void>(quiet);
  const std::span<const std::uint8_t> input(data, size);
  CheckBundle(input);
  const Bytes fixed = WithChecksumsFixed(input);
  if (fixed != Bytes(input.begin(), input.end())) {
    CheckBundle(fixed);
  }
  return 0;
}
