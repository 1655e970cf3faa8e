/*
 * Encrypts and decrypts byte spans with nettle's DES in CBC mode. Both directions first build a
 * key context in one helper, which also checks the sizes, then give nettle a local copy of the IV,
 * because its CBC helpers overwrite it as they chain blocks. Encryption pads before the cipher
 * runs; decryption checks and strips the padding afterwards.
 */
#include "engine/io/des.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <array>

#include "engine/core/errors.h"

namespace engine::io {

namespace {

// The sizes must be checked first, since des_set_key gets a bare pointer and reads 8 bytes from
// it.
des_ctx MakeContext(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
  if (key.size() != Des::kKeySize) {
    throw ArgumentError("Specified key is not a valid size for this algorithm.");
  }
  if (iv.size() != Des::kBlockSize) {
    throw ArgumentError("Specified initialization vector (IV) does not match the block size "
                        "for this algorithm.");
  }
  des_ctx ctx;
  // Parity bits are ignored; only the weak keys are refused.
  if (des_set_key(&ctx, key.data()) != 1) {
    throw CryptoError("Specified key is a known weak key for 'DES' and cannot be used.");
  }
  return ctx;
}

// Adapters with the exact signature that the CBC helpers call through.
void EncryptBlocks(const void* ctx, std::size_t length, std::uint8_t* dst,
                   const std::uint8_t* src) {
  des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

void DecryptBlocks(const void* ctx, std::size_t length, std::uint8_t* dst,
                   const std::uint8_t* src) {
  des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

} // namespace

std::vector<std::uint8_t> Des::EncryptCbc(std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> plain) {
  const des_ctx ctx = MakeContext(key, iv);
  // Ranges from 1 to 8: 13 bytes get 3 more (16 in all), while 16 bytes get a whole extra block
  // (24), so the last byte is a count in every case.
  const std::size_t pad = kBlockSize - plain.size() % kBlockSize;
  // Filling with the pad value first means the copy below leaves the finished padding at the tail.
  std::vector<std::uint8_t> data(plain.size() + pad, static_cast<std::uint8_t>(pad));
  std::copy(plain.begin(), plain.end(), data.begin());
  std::array<std::uint8_t, kBlockSize> chain;
  std::copy(iv.begin(), iv.end(), chain.begin());
  cbc_encrypt(&ctx, EncryptBlocks, kBlockSize, chain.data(), data.size(), data.data(), data.data());
  return data;
}

std::vector<std::uint8_t> Des::DecryptCbc(std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> cipher) {
  const des_ctx ctx = MakeContext(key, iv);
  // An empty input must be refused too, because data.back() below needs a byte.
  if (cipher.empty() || cipher.size() % kBlockSize != 0) {
    throw CryptoError("The input data is not a complete block.");
  }
  std::vector<std::uint8_t> data(cipher.size());
  std::array<std::uint8_t, kBlockSize> chain;
  std::copy(iv.begin(), iv.end(), chain.begin());
  cbc_decrypt(&ctx, DecryptBlocks, kBlockSize, chain.data(), cipher.size(), data.data(),
              cipher.data());
  const std::uint8_t pad = data.back();
  // The range check keeps the loop inside the data, which holds at least 8 bytes. A tail of 03 03
  // 03 passes, and 02 03 03 fails.
  bool bad = pad == 0 || pad > kBlockSize;
  for (std::size_t i = 0; !bad && i < pad; ++i) {
    bad = data[data.size() - 1 - i] != pad;
  }
  if (bad) {
    throw CryptoError("Padding is invalid and cannot be removed.");
  }
  data.resize(data.size() - pad);
  return data;
}

} // namespace engine::io
