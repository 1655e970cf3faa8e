/*
 * Writes and reads module images: a 12-byte header, a body of length-prefixed texts and a closing
 * CRC-32, with all integers little-endian. Encoding checks the name and entries first, then builds
 * the body, because the header holds its length. Decoding works from the outside in: magic,
 * version, flags, length and checksum are checked before the body is parsed. Both directions use
 * the same name and entry rules and refuse repeated entries, so what Encode writes, Decode
 * accepts.
 */
#include "engine/hotupdate/module_image.h"

#include <zlib.h>

#include <algorithm>
#include <unordered_set>

#include "engine/core/errors.h"

namespace engine::hotupdate {

namespace {

// magic, version, flags, body length
constexpr std::size_t kHeaderSize = 4 + 2 + 2 + 4;
// With the header this makes 16 bytes the least that Decode examines further.
constexpr std::size_t kChecksumSize = 4;

// Low byte first, whatever the host's byte order: 0x1234 is stored as 0x34, 0x12.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// Does no bounds check: the caller makes sure that four bytes exist from `at`. Each byte is
// widened before its shift, since a promoted int could not hold a high byte shifted by 24.
std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t GetU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Carries the running value from chunk to chunk, so the result is the same as for one pass over
// all the bytes. Empty input gives zlib's initial value.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a 32-bit length; images are far smaller, but do not rely on it.
  while (!bytes.empty()) {
    auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = crc32(crc, bytes.data(), n);
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(crc);
}

// Reads the body's length-prefixed texts; every read checks the bytes that are left.
class BodyReader {
public:
  // Keeps a view only, so the body's bytes must outlive the reader.
  explicit BodyReader(std::span<const std::uint8_t> body) : body_(body) {}

  std::uint32_t U32(const char* what) {
    Need(4, what);
    auto v = GetU32(body_, at_);
    at_ += 4;
    return v;
  }
  // Checks twice, once for the length field and once for the text it announces. The bytes 02 00 61
  // 62 give "ab" and move the position by 4.
  std::string Text(const char* what) {
    Need(2, what);
    std::size_t size = GetU16(body_, at_);
    at_ += 2;
    Need(size, what);
    std::string text(reinterpret_cast<const char*>(body_.data() + at_), size);
    at_ += size;
    return text;
  }
  [[nodiscard]] std::size_t Left() const { return body_.size() - at_; }

private:
  void Need(std::size_t n, const char* what) const {
    // Compares with what is left instead of adding `n` to the position, so a large `n` cannot
    // overflow. The position moves only after this check, which keeps Left from wrapping below
    // zero.
    if (Left() < n) {
      throw FormatError(std::string("module image is damaged: truncated ") + what);
    }
  }

  std::span<const std::uint8_t> body_;
  std::size_t at_ = 0;
};

} // namespace

std::string ModuleImage::CheckModuleName(std::string_view name) {
  if (name.empty()) {
    return "the module name is empty";
  }
  if (name.size() > kMaxNameSize) {
    return "the module name is longer than 255 bytes";
  }
  // The explicit length 3 keeps the NUL in the searched set; without it the view would end before
  // that character.
  if (name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return "the module name '" + std::string(name) + "' cannot be a file name";
  }
  return {};
}

std::string ModuleImage::CheckEntry(std::string_view entry) {
  if (entry.empty()) {
    return "an entry is empty";
  }
  if (entry.size() > kMaxEntrySize) {
    return "an entry is longer than 65535 bytes";
  }
  if (entry.find('\0') != std::string_view::npos) {
    return "an entry holds a NUL character";
  }
  return {};
}

std::vector<std::uint8_t> ModuleImage::Encode() const {
  if (auto problem = CheckModuleName(moduleName); !problem.empty()) {
    throw ArgumentError("cannot write a module image: " + problem);
  }
  // Views are enough here, as the entries do not change while the set lives.
  std::unordered_set<std::string_view> seen;
  for (const auto& entry : entries) {
    if (auto problem = CheckEntry(entry); !problem.empty()) {
      throw ArgumentError("cannot write a module image: " + problem);
    }
    if (!seen.insert(entry).second) {
      throw ArgumentError("cannot write a module image: the entry '" + entry + "' repeats");
    }
  }
  std::vector<std::uint8_t> body;
  // The cast loses nothing: the name was limited to 255 bytes above, and each entry to 65535, the
  // most a 16-bit length can hold.
  PutU16(body, static_cast<std::uint16_t>(moduleName.size()));
  body.insert(body.end(), moduleName.begin(), moduleName.end());
  PutU32(body, static_cast<std::uint32_t>(entries.size()));
  for (const auto& entry : entries) {
    PutU16(body, static_cast<std::uint16_t>(entry.size()));
    body.insert(body.end(), entry.begin(), entry.end());
  }

  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.reserve(kHeaderSize + body.size() + kChecksumSize);
  PutU16(out, kVersion);
  PutU16(out, 0); // flags: none defined yet
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // The checksum is computed before its own four bytes are appended, so it covers exactly the
  // header and the body.
  PutU32(out, Crc32(out));
  return out;
}

ModuleImage ModuleImage::Decode(std::span<const std::uint8_t> bytes) {
  // The size test comes first, so the magic comparison and the header reads at fixed offsets below
  // stay within the input.
  if (bytes.size() < kHeaderSize + kChecksumSize ||
      !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    throw FormatError("not a module image: the magic \"GCMI\" is missing");
  }
  auto version = GetU16(bytes, 4);
  if (version != kVersion) {
    throw FormatError("module image version " + std::to_string(version) +
                      " is not supported (this engine reads version 1)");
  }
  if (GetU16(bytes, 6) != 0) {
    throw FormatError("module image is damaged: unknown flags are set");
  }
  std::size_t bodySize = GetU32(bytes, 8);
  // The minimum size checked above keeps this subtraction from wrapping. An image of 40 bytes must
  // state a body of 24; longer and shorter inputs are both refused.
  if (bytes.size() - kHeaderSize - kChecksumSize != bodySize) {
    throw FormatError("module image is damaged: its length does not match its header");
  }
  std::size_t checksumAt = kHeaderSize + bodySize;
  if (Crc32(bytes.first(checksumAt)) != GetU32(bytes, checksumAt)) {
    throw FormatError("module image is damaged: checksum mismatch");
  }

  BodyReader reader(bytes.subspan(kHeaderSize, bodySize));
  ModuleImage image;
  image.moduleName = reader.Text("module name");
  if (auto problem = CheckModuleName(image.moduleName); !problem.empty()) {
    throw FormatError("module image is damaged: " + problem);
  }
  // The count is tested against the bytes left before it sizes anything: with 10 bytes left, a
  // count of 6 is refused.
  std::uint32_t count = reader.U32("entry count");
  // Each entry takes at least its 2-byte length; this bounds the reservation by the real size.
  if (count > reader.Left() / 2) {
    throw FormatError("module image is damaged: truncated entries");
  }
  image.entries.reserve(count);
  // Holds copies, unlike the set in Encode, because each entry is a local string that is moved
  // into the image at the end of its round.
  std::unordered_set<std::string> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto entry = reader.Text("entry");
    if (auto problem = CheckEntry(entry); !problem.empty()) {
      throw FormatError("module image is damaged: " + problem);
    }
    if (!seen.insert(entry).second) {
      throw FormatError("module image is damaged: the entry '" + entry + "' repeats");
    }
    image.entries.push_back(std::move(entry));
  }
  // The texts must use up the body exactly, so the stated length and the parsed content agree.
  if (reader.Left() != 0) {
    throw FormatError("module image is damaged: bytes after the last entry");
  }
  return image;
}

} // namespace engine::hotupdate
