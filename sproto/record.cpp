#include "sproto/record.h"

#include "sproto/error.h"

namespace sproto {

namespace {
size_t CheckedCount(int32_t maxFieldCount) {
  if (maxFieldCount < 0) {
    throw Error("sproto record: negative field count");
  }
  return static_cast<size_t>(maxFieldCount);
}

// Closes the deserializer on every path so that it never keeps a view of the caller's buffer.
class CloseGuard {
public:
  explicit CloseGuard(Decoder& decoder) : decoder_(decoder) {}
  ~CloseGuard() { decoder_.Close(); }
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

private:
  Decoder& decoder_;
};
} // namespace

Record::Record(int32_t maxFieldCount)
    : flags_(CheckedCount(maxFieldCount)), serializer_(CheckedCount(maxFieldCount)) {}

size_t Record::Decode(std::span<const uint8_t> buffer, size_t offset) {
  flags_.Clear();
  CloseGuard guard(deserializer_);
  deserializer_.Open(buffer, offset);
  decode();
  return deserializer_.Size();
}

std::vector<uint8_t> Record::Encode() {
  Stream stream;
  static_cast<void>(encode(stream));
  return stream.Take();
}

} // namespace sproto
