/*
 * Keeps a running SHA-256 in a nettle context that Update extends and Final reads out. Text goes
 * through the byte overloads, and the static functions each hash with a local object, so they
 * share no state with other hashes.
 */
#include "engine/io/sha256.h"

#include <memory>

#include "engine/io/bytes.h"
#include "engine/io/file_stream.h"

namespace engine::io {

Sha256::Sha256() {
  sha256_init(&ctx_);
}

void Sha256::Update(std::span<const std::uint8_t> data) {
  sha256_update(&ctx_, data.size(), data.data());
}

void Sha256::Update(std::string_view text) {
  Update(AsBytes(text));
}

Sha256::Digest Sha256::Final() {
  Digest digest;
  // nettle resets the context after producing the digest.
  sha256_digest(&ctx_, digest.size(), digest.data());
  return digest;
}

// Starts the hash over as Final does, so a second call in a row gives the digest of no data.
std::string Sha256::FinalHex() {
  const Digest digest = Final();
  return ToHex(digest);
}

std::string Sha256::HashHex(std::span<const std::uint8_t> data) {
  Sha256 hash;
  hash.Update(data);
  return hash.FinalHex();
}

std::string Sha256::HashHex(std::string_view text) {
  return HashHex(AsBytes(text));
}

std::string Sha256::FileHashHex(const std::string& path) {
  FileStream stream(path, FileMode::Open, FileAccess::Read);
  constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kBlock]);
  const std::span<std::uint8_t> buffer(block.get(), kBlock);
  Sha256 hash;
  // A read may fill just part of the block; what lies past n is stale or uninitialised and must
  // stay out of the hash.
  for (std::size_t n; (n = stream.Read(buffer, 0, kBlock)) != 0;) {
    hash.Update(buffer.first(n));
  }
  return hash.FinalHex();
}

} // namespace engine::io
