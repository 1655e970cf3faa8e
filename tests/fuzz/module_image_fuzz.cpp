// Module images (docs/module-image-format.md) as the hot-update loader hands them to the
// metadata supplement. Each input is tried as it is and once more with its length and checksum
// made right, so that the fuzzer gets past the checksum to the body it guards.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/errors.h"
#include "engine/hotupdate/aot_metadata.h"
#include "engine/hotupdate/module_image.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using engine::hotupdate::AotMetadata;
using engine::hotupdate::ModuleImage;
using engine::hotupdate::SupplementCode;

using Bytes = std::vector<std::uint8_t>;

void PutU32(Bytes& b, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

Bytes WithChecksumFixed(std::span<const std::uint8_t> input) {
  Bytes b(input.begin(), input.end());
  if (b.size() < 16) {
    return b;
  }
  const std::size_t checksumAt = b.size() - 4;
  PutU32(b, 8, static_cast<std::uint32_t>(checksumAt - 12));
  PutU32(b, checksumAt,
         static_cast<std::uint32_t>(crc32(0L, b.data(), static_cast<uInt>(checksumAt))));
  return b;
}

void CheckImage(std::span<const std::uint8_t> bytes) {
  AotMetadata::Reset();
  std::optional<ModuleImage> image;
  try {
    image = ModuleImage::Decode(bytes);
  } catch (const engine::FormatError&) {
    GC_FUZZ_CHECK(AotMetadata::SupplementSuperSet(bytes) == SupplementCode::BadImage,
                  "an image that does not read is a bad image");
    return;
  }
  // The layout leaves no choice, so an image that reads is exactly what its content encodes to.
  GC_FUZZ_CHECK(image->Encode() == Bytes(bytes.begin(), bytes.end()),
                "an image reads back to its own bytes");
  GC_FUZZ_CHECK(AotMetadata::SupplementSuperSet(bytes) == SupplementCode::UnknownModule,
                "an image of a module the app does not have is refused");
  AotMetadata::DeclareModule(image->moduleName);
  GC_FUZZ_CHECK(AotMetadata::SupplementSuperSet(bytes) == SupplementCode::Ok,
                "an image of a known module is taken");
  GC_FUZZ_CHECK(AotMetadata::Entries(image->moduleName) == image->entries,
                "a supplement holds the image's entries in order");
  GC_FUZZ_CHECK(AotMetadata::SupplementSuperSet(bytes) == SupplementCode::AlreadySupplemented,
                "a module takes one image");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  CheckImage(input);
  const Bytes fixed = WithChecksumFixed(input);
  if (fixed != Bytes(input.begin(), input.end())) {
    CheckImage(fixed);
  }
  return 0;
}
