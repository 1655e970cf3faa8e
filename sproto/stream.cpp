/*
 * Implements a byte buffer whose position never passes its end, so a write leaves no gap.
 */
#include "sproto/stream.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sproto {

void Stream::Write(std::span<const uint8_t> bytes) {
  const size_t end = position_ + bytes.size();
  // Grows only when needed: overwriting after a seek back keeps the bytes behind the written part.
  if (end > bytes_.size()) {
    bytes_.resize(end);
  }
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
  position_ = end;
}

void Stream::Seek(size_t position) {
  if (position > bytes_.size()) {
    throw std::out_of_range("sproto stream: seek past the end");
  }
  position_ = position;
}

std::vector<uint8_t> Stream::Take() noexcept {
  position_ = 0;
  return std::exchange(bytes_, {});
}

} // namespace sproto
