// The texts a package update reads before it trusts anything: the manifest, its signature file,
// the package public key and the version file. Each input is tried as every one of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/package_manifest.h"
#include "engine/assets/package_signature.h"
#include "engine/core/errors.h"
#include "engine/io/bytes.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using engine::assets::PackageFiles;
using engine::assets::PackageManifest;
using engine::assets::PackageSignature;
using engine::assets::SigningKey;

// Checks properties of the parsers and the signature code by round trip and by tampering, not
// against expected outputs. The entry point views the input as text and hands it to three checks
// that do not depend on each other's results. Input that a parser refuses, by FormatError or an
// empty optional, ends that attempt quietly, while a property that does not hold aborts the
// process. One fixed signing key, built on first use, serves the whole run, so the same input
// meets the same key on replay.
const SigningKey& Key() {
  static const SigningKey key =
      SigningKey::FromText("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  return key;
}

// A cache path stays inside its folder of the cache: one plain file name after it.
bool IsCacheFile(const std::string& path) {
  // The folder names keep their slash, so "Bundles/a" leaves "a" for the name check, while
  // "Bundles2/a" matches no folder and is refused.
  for (const std::string_view folder : {"Bundles/", "Manifest/"}) {
    if (path.starts_with(folder)) {
      const std::string_view file = std::string_view(path).substr(folder.size());
      return PackageFiles::IsValidName(file);
    }
  }
  return false;
}

void CheckManifest(std::string_view text) {
  // Declared outside the try block so that only the first parse may refuse. A FormatError from
  // reading back the manifest's own JSON is not caught here and counts as a failure.
  std::optional<PackageManifest> manifest;
  try {
    manifest.emplace(PackageManifest::Parse(text, "'fuzz.json'"));
  } catch (const engine::FormatError&) {
    return;
  }
  const std::string json = manifest->ToJson();
  GC_FUZZ_CHECK(PackageManifest::Parse(json, "'written.json'") == *manifest,
                "a manifest reads back from its own text");
  for (const auto& file : PackageFiles::CacheLayout(*manifest)) {
    GC_FUZZ_CHECK(IsCacheFile(file.cachePath), "every cache path is a file of a cache folder");
  }
}

void CheckSignature(std::string_view text) {
  const auto message = engine::io::AsBytes(text);
  const auto signature = Key().Sign(message);
  GC_FUZZ_CHECK(PackageSignature::Verify(Key().PublicKey(), message, signature),
                "a signature verifies the bytes it signed");
  if (!text.empty()) {
    std::string changed(text);
    // Flips the lowest bit of the middle byte, index 2 of 5 or 0 of 1, so the copy always differs
    // from what was signed. Empty text has no byte to flip.
    changed[changed.size() / 2] ^= 0x01;
    GC_FUZZ_CHECK(
        !PackageSignature::Verify(Key().PublicKey(), engine::io::AsBytes(changed), signature),
        "a signature fails once one bit of its bytes changes");
  }
  try {
    const auto parsed = PackageSignature::ParseSignature(text);
    GC_FUZZ_CHECK(PackageSignature::ParseSignature(PackageSignature::SignatureText(parsed)) ==
                      parsed,
                  "a signature file reads back from its own text");
    // Either result is acceptable for a signature taken from the input; the call only has to
    // return.
    static_cast<void>(PackageSignature::Verify(Key().PublicKey(), message, parsed));
  } catch (const engine::FormatError&) {
  }
  try {
    // Any 32 bytes may come as a key, points off the curve included.
    const auto key = PackageSignature::ParsePublicKey(text);
    static_cast<void>(PackageSignature::Verify(key, message, signature));
  } catch (const engine::FormatError&) {
  }
}

void CheckVersion(std::string_view text) {
  const std::optional<std::string> version = PackageFiles::ReadVersionText(text);
  if (!version) {
    return;
  }
  GC_FUZZ_CHECK(PackageFiles::IsValidName(*version), "a version read is a valid name");
  // Comparing optionals also fails when the second read gives nothing.
  GC_FUZZ_CHECK(PackageFiles::ReadVersionText(*version + "\n") == version,
                "a version file reads back from the version and a line feed");
  GC_FUZZ_CHECK(PackageFiles::ManifestFileName("DefaultPackage", *version).find('/') ==
                    std::string::npos,
                "a version names a file, not a path");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  CheckManifest(text);
  CheckSignature(text);
  CheckVersion(text);
  return 0;
}
