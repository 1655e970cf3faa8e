#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine::io {

/// Where a seek offset is counted from.
enum class SeekOrigin : std::uint8_t { Begin = 0, Current = 1, End = 2 };

/// A sequence of bytes read, written or both. Not copyable; one owner at a time.
class Stream {
public:
  /// Block size that CopyTo uses unless told otherwise.
  static constexpr std::size_t kDefaultCopyBufferSize = 81920;

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  /// Derived streams release what they hold; a stream is closed at the latest when destroyed.
  virtual ~Stream() = default;

  /// Whether Read is supported (false once closed).
  [[nodiscard]] virtual bool CanRead() const = 0;
  /// Whether Write is supported (false once closed).
  [[nodiscard]] virtual bool CanWrite() const = 0;
  /// Whether Seek, Position(v) and SetLength are supported (false once closed).
  [[nodiscard]] virtual bool CanSeek() const = 0;

  /// Reads up to `count` bytes into `buffer` from index `offset`; answers the bytes read, 0 only
  /// at the end. `offset + count` must lie within `buffer` (else ArgumentError).
  [[nodiscard]] virtual std::size_t Read(std::span<std::uint8_t> buffer, std::size_t offset,
                                         std::size_t count) = 0;
  /// Writes all `count` bytes of `buffer` from index `offset`, or throws.
  virtual void Write(std::span<const std::uint8_t> buffer, std::size_t offset,
                     std::size_t count) = 0;
  /// Moves the position to `offset` counted from `origin`; answers the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  /// The current position in bytes from the start.
  [[nodiscard]] virtual std::int64_t Position() const = 0;
  /// Moves the position to `value` bytes from the start (value >= 0).
  virtual void Position(std::int64_t value) = 0;
  /// The length in bytes.
  [[nodiscard]] virtual std::int64_t Length() const = 0;
  /// Cuts or extends the stream to `value` bytes.
  virtual void SetLength(std::int64_t value) = 0;
  /// Hands buffered data to the layer below.
  virtual void Flush() = 0;
  /// Releases the stream's resources; a second call does nothing.
  virtual void Close() = 0;

  /// Reads this stream from its position to the end and writes everything to `destination`
  /// in blocks of at most `bufferSize` bytes.
  void CopyTo(Stream& destination, std::size_t bufferSize = kDefaultCopyBufferSize);

protected:
  /// Throws ArgumentError unless [offset, offset + count) lies within a buffer of `size` bytes.
  static void CheckRange(std::size_t size, std::size_t offset, std::size_t count);
};

} // namespace engine::io
