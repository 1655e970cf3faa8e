/*
 * Walks one record made of a field count, that many 16-bit field words and a data part of
 * length-prefixed blocks. Open checks the whole layout once, and NextTag then steps through words
 * and blocks together, remembering the current field for the Read methods. Those methods do not
 * move the position, so a field can be read twice or not at all.
 */
#include "sproto/decoder.h"

#include "sproto/detail.h"
#include "sproto/error.h"

namespace sproto {

namespace {
constexpr size_t kWordSize = 2;
constexpr size_t kLengthSize = 4;
} // namespace

Decoder::Decoder(std::span<const uint8_t> buffer, size_t offset) {
  Open(buffer, offset);
}

void Decoder::Open(std::span<const uint8_t> buffer, size_t offset) {
  // Closing first, and storing state only after the checks, leaves the decoder closed when Open
  // throws.
  Close();
  if (offset > buffer.size() || buffer.size() - offset < kWordSize) {
    throw Error("sproto decoder: truncated field count");
  }
  const std::span<const uint8_t> record = buffer.subspan(offset);
  const size_t count = detail::GetUint16(record, 0);
  const size_t headerSize = kWordSize + count * kWordSize;
  if (record.size() < headerSize) {
    throw Error("sproto decoder: truncated field words");
  }
  // Walk the data part once so that every later read is known to lie inside the buffer.
  size_t end = headerSize;
  for (size_t i = 0; i < count; ++i) {
    if (detail::GetUint16(record, kWordSize + i * kWordSize) != 0) {
      continue;
    }
    // The offset end never passes record.size(), so the subtraction cannot wrap.
    if (record.size() - end < kLengthSize) {
      throw Error("sproto decoder: truncated data length");
    }
    const size_t length = detail::GetUint32(record, end);
    end += kLengthSize;
    if (record.size() - end < length) {
      throw Error("sproto decoder: data length " + std::to_string(length) +
                  " runs past the end of the buffer");
    }
    end += length;
  }
  buffer_ = record;
  size_ = end;
  wordCount_ = count;
  nextData_ = headerSize;
  open_ = true;
}

void Decoder::Close() noexcept {
  buffer_ = {};
  open_ = false;
  size_ = wordCount_ = nextWord_ = nextData_ = 0;
  tag_ = -1;
  hasField_ = false;
  word_ = 0;
  data_ = {};
}

int32_t Decoder::NextTag() {
  if (!open_) {
    throw Error("sproto decoder: not open");
  }
  hasField_ = false;
  while (nextWord_ < wordCount_) {
    const uint16_t word = detail::GetUint16(buffer_, kWordSize + nextWord_ * kWordSize);
    ++nextWord_;
    // An odd word is a gap in the tags: from tag -1, word 3 adds 2 and the next field gets tag 2.
    if ((word & 1U) != 0) {
      tag_ += (word + 1) / 2;
      continue;
    }
    ++tag_;
    word_ = word;
    if (word == 0) {
      // Bounds were checked by Open.
      const size_t length = detail::GetUint32(buffer_, nextData_);
      data_ = buffer_.subspan(nextData_ + kLengthSize, length);
      // The block is passed here whether or not it gets read, which is why Skip has nothing to do.
      nextData_ += kLengthSize + length;
    } else {
      data_ = {};
    }
    hasField_ = true;
    return static_cast<int32_t>(tag_);
  }
  return -1;
}

int64_t Decoder::ReadInteger() const {
  RequireField();
  // A non-zero word holds the value plus one, doubled, since 0 means that data follows: word 2 is
  // 0, word 12 is 5.
  if (word_ != 0) {
    return word_ / 2 - 1;
  }
  switch (data_.size()) {
  case 4:
    // The cast to int32_t comes first so that four bytes of FF read as -1 and not as 4294967295.
    return static_cast<int32_t>(detail::GetUint32(data_, 0));
  case 8:
    return static_cast<int64_t>(detail::GetUint64(data_, 0));
  default:
    throw Error("sproto decoder: integer of length " + std::to_string(data_.size()) + " at tag " +
                std::to_string(tag_));
  }
}

bool Decoder::ReadBoolean() const {
  return ReadInteger() != 0;
}

std::span<const uint8_t> Decoder::ReadData() const {
  RequireField();
  if (word_ != 0) {
    throw Error("sproto decoder: field " + std::to_string(tag_) + " carries no data");
  }
  return data_;
}

std::vector<uint8_t> Decoder::ReadBytes() const {
  const std::span<const uint8_t> data = ReadData();
  return {data.begin(), data.end()};
}

std::string Decoder::ReadString() const {
  const std::span<const uint8_t> data = ReadData();
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

void Decoder::RequireField() const {
  if (!hasField_) {
    throw Error("sproto decoder: no current field");
  }
}

} // namespace sproto
