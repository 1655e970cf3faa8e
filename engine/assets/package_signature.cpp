/*
 * Turns key and signature texts into fixed-size byte arrays and back, and makes and checks Ed25519
 * signatures with nettle. The readers trim the text, decode it through one strict hexadecimal
 * routine and throw `FormatError` when it does not fit. Each way of making a key ends in the
 * constructor that derives the public half from the seed, so the two always match.
 */
#include "engine/assets/package_signature.h"

#include <nettle/eddsa.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/base64.h"
#include "engine/io/bytes.h"

namespace engine::assets {

namespace {

// Cuts by first and last kept position: for " ab\n" these are 1 and 2, so two characters from
// position 1 remain. The result views the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Accepts both letter cases, although keys and signatures are written in lower case; -1 marks any
// other character, such as 'g'.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Fills `out` from exactly 2 * out.size() hexadecimal digits; false when `text` is not that.
bool FromHex(std::string_view text, std::span<std::uint8_t> out) {
  // The exact length check also keeps the two reads per byte below inside the text.
  if (text.size() != out.size() * 2) {
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    // The first digit is the high half: "f0" gives 15 * 16 + 0 = 240.
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

} // namespace

SigningKey::SigningKey(const std::array<std::uint8_t, 32>& seed) : seed_(seed) {
  ed25519_sha512_public_key(public_.data(), seed_.data());
}

SigningKey::~SigningKey() {
  // A plain fill could be dropped as a dead store.
  explicit_bzero(seed_.data(), seed_.size());
}

SigningKey SigningKey::Generate() {
  std::array<std::uint8_t, 32> seed{};
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so each round requests just the rest; a call
  // interrupted by a signal is repeated.
  while (got < seed.size()) {
    const ssize_t n = getrandom(seed.data() + got, seed.size() - got, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      throw IOError(std::string("The system's random source failed: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  // The key holds its own copy of the seed and its destructor wipes only that one, so the local
  // array is wiped separately.
  SigningKey key(seed);
  explicit_bzero(seed.data(), seed.size());
  return key;
}

SigningKey SigningKey::FromText(std::string_view text) {
  std::array<std::uint8_t, 32> seed{};
  if (!FromHex(Trim(text), seed)) {
    throw FormatError("A signing key must be 64 hexadecimal digits");
  }
  SigningKey key(seed);
  explicit_bzero(seed.data(), seed.size());
  return key;
}

std::string SigningKey::ToText() const {
  return io::ToHex(seed_);
}

std::string SigningKey::PublicKeyText() const {
  return io::ToHex(public_);
}

SignatureBytes SigningKey::Sign(std::span<const std::uint8_t> message) const {
  SignatureBytes signature{};
  // nettle's signing call takes the public key beside the seed; passing one that belongs to
  // another seed would give a signature that does not verify.
  ed25519_sha512_sign(public_.data(), seed_.data(), message.size(), message.data(),
                      signature.data());
  return signature;
}

PublicKeyBytes PackageSignature::ParsePublicKey(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  PublicKeyBytes key{};
  if (FromHex(trimmed, key)) {
    return key;
  }
  // Text of 64 characters counts as hexadecimal only. Base64 of 32 bytes has 44 characters with
  // padding, so no valid Base64 key is turned away here.
  if (!trimmed.empty() && trimmed.size() != 64) {
    try {
      const std::vector<std::uint8_t> bytes = io::Base64::Decode(trimmed);
      if (bytes.size() == key.size()) {
        std::memcpy(key.data(), bytes.data(), key.size());
        return key;
      }
    } catch (const FormatError&) {
      // Reported below with the accepted forms.
    }
  }
  throw FormatError("The package public key must be 64 hexadecimal digits or the Base64 text of "
                    "32 bytes");
}

SignatureBytes PackageSignature::ParseSignature(std::string_view text) {
  SignatureBytes signature{};
  if (!FromHex(Trim(text), signature)) {
    throw FormatError("A manifest signature must be 128 hexadecimal digits");
  }
  return signature;
}

std::string PackageSignature::SignatureText(const SignatureBytes& signature) {
  // The line feed does no harm on reading, because `ParseSignature` trims it.
  return io::ToHex(signature) + "\n";
}

bool PackageSignature::Verify(const PublicKeyBytes& key, std::span<const std::uint8_t> message,
                              const SignatureBytes& signature) {
  return ed25519_sha512_verify(key.data(), message.size(), message.data(), signature.data()) == 1;
}

} // namespace engine::assets
