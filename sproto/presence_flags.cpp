/*
 * Keeps one bit per field in 64-bit words, with each access checked against the field count first.
 */
#include "sproto/presence_flags.h"

#include <algorithm>
#include <stdexcept>

namespace sproto {

namespace {
constexpr size_t kWordBits = 64;
} // namespace

// Rounds up, so 65 fields take two words.
PresenceFlags::PresenceFlags(size_t count)
    : words_((count + kWordBits - 1) / kWordBits, 0), count_(count) {}

bool PresenceFlags::Test(size_t index) const {
  Check(index);
  return ((words_[index / kWordBits] >> (index % kWordBits)) & 1U) != 0;
}

void PresenceFlags::Set(size_t index) {
  Check(index);
  // The 64-bit one is needed for shifts up to 63; index 70 lands on bit 6 of word 1.
  words_[index / kWordBits] |= uint64_t{1} << (index % kWordBits);
}

void PresenceFlags::Clear() noexcept {
  std::fill(words_.begin(), words_.end(), 0);
}

void PresenceFlags::Check(size_t index) const {
  if (index >= count_) {
    throw std::out_of_range("sproto presence flags: field index out of range");
  }
}

} // namespace sproto
