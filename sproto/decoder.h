#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sproto {

/// Reads one record in the wire form, field by field. Open checks the header and every data
/// length against the buffer, so no read goes past it; malformed input throws Error.
class Decoder {
public:
  Decoder() = default;
  /// Same as Open(buffer, offset).
  Decoder(std::span<const uint8_t> buffer, size_t offset);

  /// Starts reading the record that begins at `offset`. The buffer must outlive the reading.
  /// Throws Error when the header or a data length runs past the end of the buffer.
  void Open(std::span<const uint8_t> buffer, size_t offset = 0);
  /// Forgets the buffer; reads throw Error until the next Open.
  void Close() noexcept;
  /// Moves to the next field and returns its tag, or -1 when the record has no more fields.
  [[nodiscard]] int32_t NextTag();
  /// The current field as an integer; a 4-byte value is sign-extended. Throws Error when there
  /// is no current field or its data length is neither 4 nor 8.
  [[nodiscard]] int64_t ReadInteger() const;
  /// The current field as a boolean (a non-zero integer is true).
  [[nodiscard]] bool ReadBoolean() const;
  /// The current field's data bytes; valid while the buffer lives. Throws Error when the field
  /// holds its value in the field word.
  [[nodiscard]] std::span<const uint8_t> ReadData() const;
  /// The current field's data as a copy.
  [[nodiscard]] std::vector<uint8_t> ReadBytes() const;
  /// The current field's data as text.
  [[nodiscard]] std::string ReadString() const;
  /// Passes over the current field's data; the next NextTag goes on behind it.
  void Skip() noexcept {}
  /// Size in bytes of the opened record: header plus data part.
  [[nodiscard]] size_t Size() const noexcept { return size_; }

private:
  void RequireField() const;

  std::span<const uint8_t> buffer_;
  bool open_ = false;
  size_t size_ = 0;
  size_t wordCount_ = 0;
  size_t nextWord_ = 0;
  size_t nextData_ = 0; // offset of the next data block's length
  int64_t tag_ = -1;
  bool hasField_ = false;
  uint16_t word_ = 0;
  std::span<const uint8_t> data_; // the current field's data when word_ is 0
};

} // namespace sproto
