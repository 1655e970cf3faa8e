#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine::io {

/// Incremental SHA-256: feed the data in pieces, then take the digest.
class Sha256 {
public:
  /// Bytes in a digest.
  static constexpr std::size_t kDigestSize = SHA256_DIGEST_SIZE;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  /// Starts with no data.
  Sha256();

  /// Adds `data` to the hashed sequence.
  void Update(std::span<const std::uint8_t> data);
  /// Adds the bytes of `text` to the hashed sequence.
  void Update(std::string_view text);
  /// The digest of everything added; the hash then starts over with no data.
  [[nodiscard]] Digest Final();
  /// Final() in lower-case hexadecimal (64 characters).
  [[nodiscard]] std::string FinalHex();

  /// The lower-case hexadecimal digest of `data`.
  [[nodiscard]] static std::string HashHex(std::span<const std::uint8_t> data);
  /// The lower-case hexadecimal digest of `text`'s bytes.
  [[nodiscard]] static std::string HashHex(std::string_view text);
  /// The lower-case hexadecimal digest of the file's content, read in blocks. Throws as
  /// FileStream does when the file cannot be opened.
  [[nodiscard]] static std::string FileHashHex(const std::string& path);

private:
  sha256_ctx ctx_;
};

} // namespace engine::io
