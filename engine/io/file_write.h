#pragma once

// Internal: the writes of the engine's file threads.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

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

/// The buffers of data on its way to the file threads, and the spare ones kept for the next data
/// (a new buffer costs its zeroing and a page fault per page). What waits is bounded for all users
/// together: past the bound a writer waits for room, so a slow disk holds it back instead of
/// filling the memory, and one user that falls behind for a moment may use the room that the
/// others do not need. Spares are kept while users remain. Safe from any thread.
class BufferPool {
public:
  /// A pool where at most `limit` bytes wait at once and at most `limit` bytes of spares are kept.
  explicit BufferPool(std::size_t limit) : limit_(limit) {}

  /// A user comes; its buffers may be kept as spares.
  void Join();
  /// A user goes; the spares go with the last one.
  void Leave();
  /// Waits until `bytes` more may wait for the file threads (at once when nothing waits).
  void Reserve(std::size_t bytes);
  /// A buffer of `size` bytes: a spare one when one holds that many, else a new one.
  [[nodiscard]] std::vector<std::uint8_t> Take(std::size_t size);
  /// `buffer` is free again, and `reserved` bytes reserved for it are written: kept as a spare
  /// while there are users and room among the spares.
  void Give(std::vector<std::uint8_t> buffer, std::size_t reserved = 0);

private:
  const std::size_t limit_;
  std::mutex mutex_; // guards the members below
  std::condition_variable room_;
  std::vector<std::vector<std::uint8_t>> spares_;
  std::size_t kept_ = 0;    // capacity of the spares
  std::size_t waiting_ = 0; // reserved and not yet written
  int users_ = 0;
};

} // namespace engine::io::detail
