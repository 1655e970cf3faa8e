#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::io {

/// Single DES in CBC mode with PKCS#7 padding.
class Des {
public:
  /// Bytes in a key and in an initialisation vector.
  static constexpr std::size_t kKeySize = 8;
  /// Bytes in a cipher block.
  static constexpr std::size_t kBlockSize = 8;

  Des() = delete;

  /// Pads `plain` to whole blocks (always adding 1 to 8 bytes) and encrypts it. ArgumentError
  /// when `key` or `iv` is not 8 bytes; CryptoError for a weak key.
  [[nodiscard]] static std::vector<std::uint8_t> EncryptCbc(std::span<const std::uint8_t> key,
                                                            std::span<const std::uint8_t> iv,
                                                            std::span<const std::uint8_t> plain);
  /// Decrypts `cipher` and removes the padding. ArgumentError for key or iv sizes as above;
  /// CryptoError for a weak key, a length that is not a positive multiple of 8, or bad padding
  /// (a wrong key or damaged data).
  [[nodiscard]] static std::vector<std::uint8_t> DecryptCbc(std::span<const std::uint8_t> key,
                                                            std::span<const std::uint8_t> iv,
                                                            std::span<const std::uint8_t> cipher);
};

} // namespace engine::io
