/*
 * Builds one record in two buffers and joins them on close. Each write goes through AddField,
 * which appends to the header the skip words for missing tags and then the field's own word. A
 * word of zero means that the value sits in the data buffer, so values must lie there in the same
 * order as their zero words. Nothing reaches the stream before Close, because the field count at
 * the front is known only then.
 */
#include "sproto/encoder.h"

#include <algorithm>
#include <limits>
#include <string>

#include "sproto/detail.h"
#include "sproto/error.h"

namespace sproto {

namespace {
// Largest value that fits in a field word: (0x7ffe + 1) * 2 = 0xfffe.
constexpr int64_t kMaxInlineValue = 0x7ffe;
// One skip word (2g - 1) passes over at most this many tags.
constexpr int64_t kMaxSkip = 0x8000;
constexpr size_t kMaxWords = std::numeric_limits<uint16_t>::max();
} // namespace

Encoder::Encoder(size_t fieldHint) {
  // Room for a skip word before every field, plus the count.
  header_.reserve(2 + 4 * fieldHint);
}

void Encoder::Open(Stream& stream) {
  stream_ = &stream;
  // Two zero bytes hold the place of the field count until Close fills them in.
  header_.assign(2, 0);
  data_.clear();
  wordCount_ = 0;
  lastTag_ = -1;
}

void Encoder::WriteInteger(int32_t tag, int64_t value) {
  if (value >= 0 && value <= kMaxInlineValue) {
    // The added 1 keeps the word for value 0 apart from the zero that marks data: 0 gives 2 and 5
    // gives 12. Inline words are even, skip words odd.
    AddField(tag, static_cast<uint16_t>((value + 1) * 2));
    return;
  }
  std::vector<uint8_t> bytes;
  // The test is on the signed range, so -1 takes four bytes, as does 0x7fff, the first value too
  // big for the word.
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    detail::PutUint32(bytes, static_cast<uint32_t>(value));
  } else {
    detail::PutUint64(bytes, static_cast<uint64_t>(value));
  }
  AddData(tag, bytes);
}

void Encoder::WriteBoolean(int32_t tag, bool value) {
  WriteInteger(tag, value ? 1 : 0);
}

void Encoder::WriteBytes(int32_t tag, std::span<const uint8_t> value) {
  AddData(tag, value);
}

void Encoder::WriteString(int32_t tag, std::string_view value) {
  AddData(tag, {reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

int32_t Encoder::Close() {
  if (stream_ == nullptr) {
    throw Error("sproto encoder: close without open");
  }
  const size_t size = header_.size() + data_.size();
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw Error("sproto encoder: record too large");
  }
  header_[0] = static_cast<uint8_t>(wordCount_);
  header_[1] = static_cast<uint8_t>(wordCount_ >> 8);
  Stream& stream = *stream_;
  // Cleared before the writes, so the encoder counts as closed even if one of them throws.
  stream_ = nullptr;
  stream.Write(header_);
  stream.Write(data_);
  return static_cast<int32_t>(size);
}

void Encoder::AddField(int32_t tag, uint16_t word) {
  if (stream_ == nullptr) {
    throw Error("sproto encoder: write without open");
  }
  if (tag <= lastTag_) {
    throw Error("sproto encoder: tag " + std::to_string(tag) + " does not follow tag " +
                std::to_string(lastTag_));
  }
  int64_t gap = tag - lastTag_ - 1;
  // Rounds up: a gap of 0x8001 tags needs two words, 0xffff for the first 0x8000 and 1 for the
  // last tag.
  const size_t skipWords = static_cast<size_t>((gap + kMaxSkip - 1) / kMaxSkip);
  // Checked before anything is appended, so a refused field leaves the header as it was.
  if (wordCount_ + skipWords + 1 > kMaxWords) {
    throw Error("sproto encoder: too many field words");
  }
  while (gap > 0) {
    const int64_t skip = std::min(gap, kMaxSkip);
    detail::PutUint16(header_, static_cast<uint16_t>(skip * 2 - 1));
    gap -= skip;
  }
  detail::PutUint16(header_, word);
  wordCount_ += skipWords + 1;
  lastTag_ = tag;
}

void Encoder::AddData(int32_t tag, std::span<const uint8_t> value) {
  if (value.size() > std::numeric_limits<uint32_t>::max()) {
    throw Error("sproto encoder: value too long");
  }
  // Goes first because it may throw, and then no orphaned value is left in the data buffer.
  AddField(tag, 0);
  detail::PutUint32(data_, static_cast<uint32_t>(value.size()));
  data_.insert(data_.end(), value.begin(), value.end());
}

} // namespace sproto
