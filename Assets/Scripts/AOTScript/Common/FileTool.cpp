/*
 * Loads a text file as a text asset whose bytes are UTF-8, whatever Unicode encoding the file
 * used. The loader reads all bytes, a byte-order mark picks the decoder, and the UTF-16 and UTF-32
 * decoders rebuild code points and pass them to one shared encoder. Ill-formed input never fails
 * the decoding: it becomes U+FFFD.
 */
#include "Assets/Scripts/AOTScript/Common/FileTool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/utf8.h"
#include "engine/io/file.h"
#include "engine/io/path.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Appends one code point in one to four bytes: the lead byte holds the top bits, each following
// byte six more. U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates and values
// above 0x10FFFF are not checked here, so callers must replace them first.
void AppendUtf8(std::vector<std::uint8_t>& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<std::uint8_t>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  }
}

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Well-formed sequences are copied; each maximal ill-formed part becomes one U+FFFD.
std::vector<std::uint8_t> FromUtf8(std::span<const std::uint8_t> in) {
  const std::string text = engine::ReplaceInvalidUtf8(in);
  return {text.begin(), text.end()};
}

// Reads two bytes per unit and joins surrogate pairs. The input must come without its mark, which
// would otherwise be decoded as a character.
std::vector<std::uint8_t> FromUtf16(std::span<const std::uint8_t> in, bool bigEndian) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size());
  auto unit = [&](std::size_t at) -> char32_t {
    return bigEndian ? static_cast<char32_t>((in[at] << 8) | in[at + 1])
                     : static_cast<char32_t>(in[at] | (in[at + 1] << 8));
  };
  std::size_t i = 0;
  while (i + 1 < in.size()) {
    const char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size()) {
      const char32_t v = unit(i);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone surrogate uses up only its own unit, so the next one is still decoded: D83D 0041
    // gives U+FFFD, then "A".
    AppendUtf8(out, IsSurrogate(u) ? kReplacement : u);
  }
  if (i < in.size()) {
    AppendUtf8(out, kReplacement); // an odd byte at the end
  }
  return out;
}

std::vector<std::uint8_t> FromUtf32(std::span<const std::uint8_t> in, bool bigEndian) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size());
  std::size_t i = 0;
  for (; i + 3 < in.size(); i += 4) {
    const char32_t c =
        bigEndian
            ? static_cast<char32_t>(in[i]) << 24 | static_cast<char32_t>(in[i + 1]) << 16 |
                  static_cast<char32_t>(in[i + 2]) << 8 | static_cast<char32_t>(in[i + 3])
            : static_cast<char32_t>(in[i + 3]) << 24 | static_cast<char32_t>(in[i + 2]) << 16 |
                  static_cast<char32_t>(in[i + 1]) << 8 | static_cast<char32_t>(in[i]);
    AppendUtf8(out, c > 0x10FFFF || IsSurrogate(c) ? kReplacement : c);
  }
  // One to three bytes left over at the end become a single U+FFFD.
  if (i < in.size()) {
    AppendUtf8(out, kReplacement);
  }
  return out;
}

// The file's text as UTF-8, without its byte-order mark.
std::vector<std::uint8_t> DecodeText(const std::vector<std::uint8_t>& bytes) {
  const std::span<const std::uint8_t> all(bytes);
  auto starts = [&](std::initializer_list<std::uint8_t> mark) {
    return all.size() >= mark.size() && std::equal(mark.begin(), mark.end(), all.begin());
  };
  // The four-byte marks must be tested first: FF FE 00 00 also begins with FF FE, so the shorter
  // test would take little-endian UTF-32 for UTF-16.
  if (starts({0xFF, 0xFE, 0x00, 0x00})) {
    return FromUtf32(all.subspan(4), false);
  }
  if (starts({0x00, 0x00, 0xFE, 0xFF})) {
    return FromUtf32(all.subspan(4), true);
  }
  if (starts({0xFF, 0xFE})) {
    return FromUtf16(all.subspan(2), false);
  }
  if (starts({0xFE, 0xFF})) {
    return FromUtf16(all.subspan(2), true);
  }
  if (starts({0xEF, 0xBB, 0xBF})) {
    return FromUtf8(all.subspan(3));
  }
  // Without a mark the bytes are taken as UTF-8; an empty file also ends up here.
  return FromUtf8(all);
}

} // namespace

// Both folders are fixed at construction and end in a slash, so a file name can be appended
// directly.
FileTool::FileTool()
    : charRootPath(engine::Application::DataPath() + "/Texture/Charactor/"),
      charFxRootPath(engine::Application::DataPath() + "/CharFx/") {}

std::shared_ptr<engine::content::Asset> FileTool::LoadTexture(const std::string& /*name*/) {
  return nullptr;
}

// The asset is named after the last part of the path, extension included if `GetFileName` keeps
// it, and takes over the decoded bytes without a copy at the call.
std::shared_ptr<engine::content::TextAsset> FileTool::LoadTextAsset(const std::string& path) {
  auto text = DecodeText(engine::io::File::ReadAllBytes(path));
  return std::make_shared<engine::content::TextAsset>(engine::io::Path::GetFileName(path),
                                                      std::move(text));
}
