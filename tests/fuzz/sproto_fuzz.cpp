// Messages of the game's binary protocol as they arrive: zero-packed bytes, the header record
// `Package` and the records behind it, and the request/response layer that splits them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "Assets/Scripts/AOTScript/Module/Sproto/SprotoType.h"
#include "sproto/decoder.h"
#include "sproto/encoder.h"
#include "sproto/error.h"
#include "sproto/pack.h"
#include "sproto/rpc.h"
#include "sproto/stream.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Packing and unpacking give the bytes back, padded with zeros to whole groups of 8.
void CheckPacking(std::span<const std::uint8_t> bytes) {
  const Bytes unpacked = sproto::Unpack(sproto::Pack(bytes));
  GC_FUZZ_CHECK(unpacked.size() == (bytes.size() + 7) / 8 * 8, "unpacking gives whole groups");
  GC_FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), unpacked.begin()) &&
                    std::all_of(unpacked.begin() + static_cast<std::ptrdiff_t>(bytes.size()),
                                unpacked.end(), [](std::uint8_t b) { return b == 0; }),
                "unpacking gives back what was packed");
  try {
    GC_FUZZ_CHECK(sproto::Unpack(bytes).size() % 8 == 0, "unpacking gives whole groups");
  } catch (const sproto::Error&) {
  }
}

// One field of a record: its tag and its value in the field word or its data bytes.
struct Field {
  std::int32_t tag;
  std::variant<std::int64_t, Bytes> value;
  friend bool operator==(const Field&, const Field&) = default;
};

std::vector<Field> ReadFields(std::span<const std::uint8_t> bytes, std::size_t& size) {
  sproto::Decoder decoder(bytes, 0);
  size = decoder.Size();
  std::vector<Field> fields;
  for (std::int32_t tag = decoder.NextTag(); tag != -1; tag = decoder.NextTag()) {
    GC_FUZZ_CHECK(fields.empty() || tag > fields.back().tag, "tags come in increasing order");
    try {
      const auto data = decoder.ReadData();
      fields.push_back({tag, Bytes(data.begin(), data.end())});
    } catch (const sproto::Error&) {
      fields.push_back({tag, decoder.ReadInteger()}); // the value is in the field word
    }
  }
  return fields;
}

// A record read field by field writes back to a record with the same fields.
void CheckRecord(std::span<const std::uint8_t> bytes) {
  std::vector<Field> fields;
  std::size_t size = 0;
  try {
    fields = ReadFields(bytes, size);
  } catch (const sproto::Error&) {
    return;
  }
  GC_FUZZ_CHECK(size <= bytes.size(), "a record lies inside its buffer");
  sproto::Stream stream;
  sproto::Encoder encoder;
  encoder.Open(stream);
  for (const auto& field : fields) {
    if (const auto* value = std::get_if<std::int64_t>(&field.value)) {
      encoder.WriteInteger(field.tag, *value);
    } else {
      encoder.WriteBytes(field.tag, std::get<Bytes>(field.value));
    }
  }
  static_cast<void>(encoder.Close());
  std::size_t againSize = 0;
  GC_FUZZ_CHECK(ReadFields(stream.Data(), againSize) == fields,
                "a record's fields write back to the same fields");
}

// The header reads, writes and reads again to the same values.
void CheckHeader(std::span<const std::uint8_t> bytes) {
  SprotoType::Package header;
  try {
    GC_FUZZ_CHECK(header.Decode(bytes) <= bytes.size(), "a header lies inside its buffer");
  } catch (const sproto::Error&) {
    return;
  }
  SprotoType::Package again;
  static_cast<void>(again.Decode(header.Encode()));
  GC_FUZZ_CHECK(again.HasType() == header.HasType() && again.HasSession() == header.HasSession(),
                "a header keeps which fields it has");
  GC_FUZZ_CHECK((!header.HasType() || again.type() == header.type()) &&
                    (!header.HasSession() || again.session() == header.session()),
                "a header keeps its values");
}

void CheckDispatch(std::span<const std::uint8_t> bytes) {
  sproto::Rpc<SprotoType::Package> rpc;
  try {
    const sproto::Message message = rpc.Dispatch(bytes);
    GC_FUZZ_CHECK(message.kind == sproto::MessageKind::Request,
                  "a layer that waits for nothing takes requests only");
  } catch (const sproto::Error&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  CheckPacking(input);
  CheckRecord(input);
  CheckHeader(input);
  CheckDispatch(input);
  // Messages arrive packed: the same checks on what the input unpacks to.
  try {
    const Bytes unpacked = sproto::Unpack(input);
    CheckRecord(unpacked);
    CheckHeader(unpacked);
  } catch (const sproto::Error&) {
  }
  return 0;
}
