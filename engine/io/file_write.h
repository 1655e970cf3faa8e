#pragma once

// Internal: the writes of the engine's file threads.

#include <cstddef>
#include <cstdint>

namespace engine::io::detail {

/// The largest piece that one write call hands the system. The kernel backs a write of a new file
/// with page-cache folios as large as the write's aligned span allows, and where this was measured
/// a whole aligned MiB, which gets a 1 MiB folio, took over twice as long to provide as the same
/// bytes in smaller folios (0.8 to 1.0 s against 0.35 s per GiB of new file).
inline constexpr std::size_t kLargestWrite = 512u << 10;

/// Writes all `count` bytes at `data` to `fd` at `position`, or at the descriptor's own offset
/// when `position` is negative, in pieces of at most `kLargestWrite`, going on after interrupted
/// and partial writes. Answers 0, or the system's error (EIO when it wrote nothing).
[[nodiscard]] int WriteAll(int fd, const std::uint8_t* data, std::size_t count,
                           std::int64_t position);

} // namespace engine::io::detail
