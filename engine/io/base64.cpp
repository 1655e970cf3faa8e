#include "engine/io/base64.h"

#include <nettle/base64.h>

#include "engine/core/errors.h"

namespace engine::io {

namespace {

[[noreturn]] void ThrowBadInput() {
  throw FormatError("The input is not a valid Base-64 string as it contains a non-base 64 "
                    "character, more than two padding characters, or an illegal character "
                    "among the padding characters.");
}

} // namespace

std::string Base64::Encode(std::span<const std::uint8_t> bytes) {
  std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(text.data(), bytes.size(), bytes.data());
  return text;
}

std::vector<std::uint8_t> Base64::Decode(std::string_view text) {
  std::vector<std::uint8_t> bytes(BASE64_DECODE_LENGTH(text.size()));
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  std::size_t length = 0;
  // The decoder rejects characters outside the alphabet and anything after padding; the final
  // check rejects a last group that is incomplete or padded wrongly.
  if (base64_decode_update(&ctx, &length, bytes.data(), text.size(), text.data()) != 1 ||
      base64_decode_final(&ctx) != 1) {
    ThrowBadInput();
  }
  bytes.resize(length);
  return bytes;
}

} // namespace engine::io
