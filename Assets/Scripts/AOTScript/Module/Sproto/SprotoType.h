#pragma once

#include <cstdint>
#include <span>

#include "sproto/record.h"
#include "sproto/stream.h"

namespace SprotoType {

/// The header record in front of every message: `type` tells a request's protocol, `session`
/// ties a request to its answer. Presence is told only by the flags.
class Package : public sproto::Record {
public:
  /// An empty record: both fields absent, both values 0.
  Package();
  /// A record decoded at once from `buffer`, beginning at its first byte; malformed input throws
  /// sproto::Error.
  explicit Package(std::span<const uint8_t> buffer);

  /// The stored protocol tag; still readable when absent (0 in a new record).
  [[nodiscard]] int64_t type() const noexcept { return _type; }
  /// Stores the protocol tag and marks it present.
  void type(int64_t value);
  /// The stored session number; still readable when absent (0 in a new record).
  [[nodiscard]] int64_t session() const noexcept { return _session; }
  /// Stores the session number and marks it present.
  void session(int64_t value);
  /// Whether `type` is present.
  [[nodiscard]] bool HasType() const { return Flags().Test(0); }
  /// Whether `session` is present.
  [[nodiscard]] bool HasSession() const { return Flags().Test(1); }

  /// Writes the present fields at the stream's position; returns the number of bytes written.
  int32_t encode(sproto::Stream& stream) override;

protected:
  /// Reads `type` and `session` and drops fields of other tags.
  void decode() override;

private:
  static constexpr int32_t max_field_count = 2;

  int64_t _type = 0;
  int64_t _session = 0;
};

} // namespace SprotoType
