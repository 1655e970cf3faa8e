#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine::assets {

/// An Ed25519 public key.
using PublicKeyBytes = std::array<std::uint8_t, 32>;
/// An Ed25519 signature.
using SignatureBytes = std::array<std::uint8_t, 64>;

/// The private key that signs package manifests (Ed25519; the 32-byte seed). Its text form is
/// 64 lower-case hexadecimal digits. The seed is wiped when the key is destroyed.
class SigningKey {
public:
  /// A new key from the system's random source. IOError when that source fails.
  [[nodiscard]] static SigningKey Generate();
  /// The key written as 64 hexadecimal digits (surrounding spaces and line breaks ignored).
  /// FormatError otherwise.
  [[nodiscard]] static SigningKey FromText(std::string_view text);

  SigningKey(const SigningKey&) = default;
  SigningKey& operator=(const SigningKey&) = default;
  ~SigningKey();

  /// The seed as 64 lower-case hexadecimal digits. Secret: write it only to the key file.
  [[nodiscard]] std::string ToText() const;
  /// The public key that checks this key's signatures.
  [[nodiscard]] const PublicKeyBytes& PublicKey() const { return public_; }
  /// The public key as 64 lower-case hexadecimal digits (the settings' "packagePublicKey").
  [[nodiscard]] std::string PublicKeyText() const;
  /// The signature of `message`.
  [[nodiscard]] SignatureBytes Sign(std::span<const std::uint8_t> message) const;

private:
  explicit SigningKey(const std::array<std::uint8_t, 32>& seed);

  std::array<std::uint8_t, 32> seed_{};
  PublicKeyBytes public_{};
};

/// Checking manifest signatures and reading their texts.
class PackageSignature {
public:
  PackageSignature() = delete;

  /// A public key written as 64 hexadecimal digits or as the Base64 text of its 32 bytes
  /// (surrounding spaces ignored). FormatError otherwise.
  [[nodiscard]] static PublicKeyBytes ParsePublicKey(std::string_view text);
  /// A signature file's text: 128 hexadecimal digits (surrounding spaces and line breaks
  /// ignored). FormatError otherwise.
  [[nodiscard]] static SignatureBytes ParseSignature(std::string_view text);
  /// `signature` as a signature file's text: 128 lower-case hexadecimal digits and a line feed.
  [[nodiscard]] static std::string SignatureText(const SignatureBytes& signature);
  /// Whether `signature` is `key`'s signature of exactly `message`.
  [[nodiscard]] static bool Verify(const PublicKeyBytes& key, std::span<const std::uint8_t> message,
                                   const SignatureBytes& signature);
};

} // namespace engine::assets
