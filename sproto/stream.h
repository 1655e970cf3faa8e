#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sproto {

/// A growable byte buffer with a write position; records encode themselves into it.
class Stream {
public:
  Stream() = default;

  /// Writes `bytes` at the position, overwriting what is there and growing the buffer as needed;
  /// the position moves past them.
  void Write(std::span<const uint8_t> bytes);
  /// The offset at which the next write lands.
  [[nodiscard]] size_t Position() const noexcept { return position_; }
  /// Moves the write position; throws std::out_of_range beyond the end of the buffer.
  void Seek(size_t position);
  /// Number of bytes in the buffer.
  [[nodiscard]] size_t Size() const noexcept { return bytes_.size(); }
  /// The buffer's bytes; valid until the next write, seek or take.
  [[nodiscard]] std::span<const uint8_t> Data() const noexcept { return bytes_; }
  /// Moves the bytes out and leaves the stream empty at position 0.
  [[nodiscard]] std::vector<uint8_t> Take() noexcept;

private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

} // namespace sproto
