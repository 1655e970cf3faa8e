/*
 * Encodes and decodes the two-field message header. The setters store a value and raise its
 * presence flag; encode writes only flagged fields, and decode fills the record through the same
 * setters, so a decoded record encodes the same fields again.
 */
#include "Assets/Scripts/AOTScript/Module/Sproto/SprotoType.h"

namespace SprotoType {

namespace {
// HasType and HasSession in the header test the literal bits 0 and 1, so these tags must keep
// matching them.
constexpr int32_t kTypeTag = 0;
constexpr int32_t kSessionTag = 1;
} // namespace

Package::Package() : sproto::Record(max_field_count) {}

Package::Package(std::span<const uint8_t> buffer) : sproto::Record(max_field_count) {
  Decode(buffer, 0);
}

void Package::type(int64_t value) {
  _type = value;
  Flags().Set(kTypeTag);
}

void Package::session(int64_t value) {
  _session = value;
  Flags().Set(kSessionTag);
}

int32_t Package::encode(sproto::Stream& stream) {
  sproto::Encoder& serializer = Serializer();
  serializer.Open(stream);
  if (HasType()) {
    serializer.WriteInteger(kTypeTag, _type);
  }
  if (HasSession()) {
    serializer.WriteInteger(kSessionTag, _session);
  }
  return serializer.Close();
}

void Package::decode() {
  sproto::Decoder& deserializer = Deserializer();
  for (;;) {
    switch (deserializer.NextTag()) {
    case kTypeTag:
      type(deserializer.ReadInteger());
      break;
    case kSessionTag:
      session(deserializer.ReadInteger());
      break;
    // The decoder reports -1 when no field is left.
    case -1:
      return;
    default:
      // Fields this record does not know are dropped.
      deserializer.Skip();
      break;
    }
  }
}

} // namespace SprotoType
