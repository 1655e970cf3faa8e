#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sproto/decoder.h"
#include "sproto/encoder.h"
#include "sproto/presence_flags.h"
#include "sproto/stream.h"

namespace sproto {

/// Base of every record: its presence flags, its serializer and its deserializer. A record
/// writes itself with `encode` and reads its fields in `decode`.
class Record {
public:
  virtual ~Record() = default;

  /// Writes the record at the stream's current position; returns the number of bytes written.
  virtual int32_t encode(Stream& stream) = 0;

  /// Clears the presence flags, decodes the record that begins at `offset` and returns the
  /// number of bytes it takes. Malformed input throws Error and leaves the record partly decoded.
  size_t Decode(std::span<const uint8_t> buffer, size_t offset = 0);
  /// The record's encoding as a new byte array.
  [[nodiscard]] std::vector<uint8_t> Encode();
  /// Marks every field absent; the stored values stay readable.
  void Clear() noexcept { flags_.Clear(); }

protected:
  /// Reads the fields from Deserializer(), which Decode has opened on the record's bytes.
  virtual void decode() = 0;

  /// `maxFieldCount` sizes the presence flags and the serializer's header room.
  explicit Record(int32_t maxFieldCount);
  Record(const Record&) = default;
  Record& operator=(const Record&) = default;

  /// One presence bit per field index.
  [[nodiscard]] PresenceFlags& Flags() noexcept { return flags_; }
  [[nodiscard]] const PresenceFlags& Flags() const noexcept { return flags_; }
  /// The serializer that `encode` opens on its stream.
  [[nodiscard]] Encoder& Serializer() noexcept { return serializer_; }
  /// The deserializer that `decode` reads; open only while Decode runs.
  [[nodiscard]] Decoder& Deserializer() noexcept { return deserializer_; }

private:
  PresenceFlags flags_;
  Encoder serializer_;
  Decoder deserializer_;
};

} // namespace sproto
