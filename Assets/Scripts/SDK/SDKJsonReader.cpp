#include "Assets/Scripts/SDK/SDKJsonReader.h"

#include <limits>

namespace sdk_json {

namespace {

// The integer held by `value` when it is an integer number within [min, max].
template <class I> bool FitInteger(const Json& value, I& out) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      return false;
    }
    out = static_cast<I>(u);
    return true;
  }
  if (value.is_number_integer()) {
    const auto s = value.get<std::int64_t>();
    if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max()) {
      return false;
    }
    out = static_cast<I>(s);
    return true;
  }
  return false;
}

} // namespace

Json Parse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw engine::FormatError(std::string("SDK reply is not JSON: ") + e.what());
  }
}

void Mismatch(const char* key, const char* expected, const Json& value) {
  throw engine::FormatError(std::string("SDK reply: '") + key + "' needs " + expected + ", not " +
                            value.dump());
}

void ReadField(const Json& object, const char* key, std::int32_t& field) {
  auto it = object.find(key);
  if (it != object.end() && !FitInteger(*it, field)) {
    Mismatch(key, "a 32-bit integer", *it);
  }
}

void ReadField(const Json& object, const char* key, std::int64_t& field) {
  auto it = object.find(key);
  if (it != object.end() && !FitInteger(*it, field)) {
    Mismatch(key, "a 64-bit integer", *it);
  }
}

void ReadField(const Json& object, const char* key, bool& field) {
  auto it = object.find(key);
  if (it == object.end()) {
    return;
  }
  if (!it->is_boolean()) {
    Mismatch(key, "true or false", *it);
  }
  field = it->get<bool>();
}

void ReadField(const Json& object, const char* key, std::optional<std::string>& field) {
  auto it = object.find(key);
  if (it == object.end()) {
    return;
  }
  if (it->is_null()) {
    field.reset();
  } else if (it->is_string()) {
    field = it->get<std::string>();
  } else {
    Mismatch(key, "a string", *it);
  }
}

} // namespace sdk_json
