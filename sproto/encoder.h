#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sproto/stream.h"

namespace sproto {

/// Writes one record in the wire form: a field count, one field word per field (with skip words
/// over missing tags), then the data part of length-prefixed values.
/// Use: Open, Write... in increasing tag order, Close. Reusable after Close.
class Encoder {
public:
  /// `fieldHint` is the record's field count; it only sizes the header buffer up front.
  explicit Encoder(size_t fieldHint = 0);

  /// Starts a record that Close writes at the stream's current position. The stream must outlive
  /// the matching Close.
  void Open(Stream& stream);
  /// Writes `value` under `tag`: small non-negative values inside the field word, others as 4 or
  /// 8 bytes of data. Throws Error when not open or when `tag` does not follow the last tag.
  void WriteInteger(int32_t tag, int64_t value);
  /// Writes a boolean as the integer 1 or 0.
  void WriteBoolean(int32_t tag, bool value);
  /// Writes raw bytes as a length-prefixed data value.
  void WriteBytes(int32_t tag, std::span<const uint8_t> value);
  /// Writes text as a length-prefixed data value.
  void WriteString(int32_t tag, std::string_view value);
  /// Completes the header, writes the record to the stream and returns its size in bytes.
  int32_t Close();

private:
  void AddField(int32_t tag, uint16_t word);
  void AddData(int32_t tag, std::span<const uint8_t> value);

  std::vector<uint8_t> header_;
  std::vector<uint8_t> data_;
  Stream* stream_ = nullptr;
  size_t wordCount_ = 0;
  int64_t lastTag_ = -1;
};

} // namespace sproto
