#pragma once

#include <cstdint>

namespace engine::hotupdate {

/// Constants that the content build writes into the package and the launcher reads back. They
/// ship inside both programs, so changing one means rebuilding the content and the app together.
struct BuildConstants {
  BuildConstants() = delete;

  /// Every byte of every package bundle file is XORed with this byte; no header, no trailer.
  static constexpr std::uint8_t kBundleScrambleKey = 0x6B;
  /// Where the bundle begins inside an offset bundle file of the launcher's bundle helper; the
  /// bytes before it are filler that nobody reads.
  static constexpr std::uint64_t kOffsetBundleOffset = 128;
  /// File name extension of the offset bundle files ("<lower-case name>.assetbundle").
  static constexpr const char* kOffsetBundleExtension = ".assetbundle";
};

} // namespace engine::hotupdate
