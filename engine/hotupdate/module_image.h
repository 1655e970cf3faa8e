#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::hotupdate {

/// The metadata image of one ahead-of-time module: the module's file name and the entries (type
/// and method signatures) that hot-update code may need beyond what the app was built with.
/// Layout in docs/module-image-format.md.
struct ModuleImage {
  /// The first four bytes of every image.
  static constexpr std::array<std::uint8_t, 4> kMagic = {'G', 'C', 'M', 'I'};
  /// The format version this engine writes and reads.
  static constexpr std::uint16_t kVersion = 1;
  /// The longest module name, in bytes.
  static constexpr std::size_t kMaxNameSize = 255;
  /// The longest entry, in bytes.
  static constexpr std::size_t kMaxEntrySize = 65535;

  /// The module's file name ("AOTScript.dll"), as the build's module list gives it.
  std::string moduleName;
  /// The entries, in image order; unique and non-empty.
  std::vector<std::string> entries;

  /// The image's bytes. ArgumentError when the name or an entry breaks the rules of
  /// `CheckModuleName` and `CheckEntry`, or an entry repeats.
  [[nodiscard]] std::vector<std::uint8_t> Encode() const;
  /// Reads image bytes. FormatError saying what is wrong (magic, version, length, checksum, a
  /// bad name or entry); nothing is read from a damaged image.
  [[nodiscard]] static ModuleImage Decode(std::span<const std::uint8_t> bytes);

  /// "" when `name` can name a module (1 to 255 bytes, usable as a file name: no "/", "\\" or
  /// NUL, not "." or ".."); otherwise what is wrong with it.
  [[nodiscard]] static std::string CheckModuleName(std::string_view name);
  /// "" when `entry` can be an entry (1 to 65535 bytes, no NUL); otherwise what is wrong.
  [[nodiscard]] static std::string CheckEntry(std::string_view entry);
};

} // namespace engine::hotupdate
