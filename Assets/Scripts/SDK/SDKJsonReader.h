#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/errors.h"

// Strict reading of the native SDK's JSON replies into records: a key sets the field of the same
// name, unknown keys are skipped, missing keys keep the defaults, and a value that does not fit
// its field throws engine::FormatError. Each record type offers `ReadSDKJsonFields(json, record)`.
namespace sdk_json {

/// The JSON value type of replies.
using Json = nlohmann::json;

/// Parses `text` as one JSON value. FormatError when it is not JSON, holds a number out of range
/// (naming its key) or nests deeper than any reply does.
[[nodiscard]] Json Parse(const std::string& text);

/// Sets `field` from `object[key]` when the key is present: an integer number that fits 32 bits.
void ReadField(const Json& object, const char* key, std::int32_t& field);
/// As above for an integer number that fits 64 bits.
void ReadField(const Json& object, const char* key, std::int64_t& field);
/// As above for true or false.
void ReadField(const Json& object, const char* key, bool& field);
/// As above for a string; JSON null leaves the text absent.
void ReadField(const Json& object, const char* key, std::optional<std::string>& field);

/// Throws FormatError for a value of `key` that does not fit a field of type `expected`; the text
/// quotes a short excerpt of the value.
[[noreturn]] void Mismatch(const char* key, const char* expected, const Json& value);

/// A record of type `T` read from `json`: null for JSON null, else a new record whose fields
/// are read from the object's keys. FormatError for anything but an object or null.
template <class T> [[nodiscard]] std::shared_ptr<T> ReadRecord(const Json& json, const char* key) {
  if (json.is_null()) {
    return nullptr;
  }
  if (!json.is_object()) {
    Mismatch(key, "an object", json);
  }
  auto record = std::make_shared<T>();
  ReadSDKJsonFields(json, *record);
  return record;
}

/// As above for a list of records: JSON null leaves the list absent; an element that is JSON
/// null becomes a null element.
template <class T>
void ReadField(const Json& object, const char* key,
               std::optional<std::vector<std::shared_ptr<T>>>& field) {
  auto it = object.find(key);
  if (it == object.end()) {
    return;
  }
  if (it->is_null()) {
    field.reset();
    return;
  }
  if (!it->is_array()) {
    Mismatch(key, "an array", *it);
  }
  std::vector<std::shared_ptr<T>> list;
  list.reserve(it->size());
  for (const Json& element : *it) {
    list.push_back(ReadRecord<T>(element, key));
  }
  field = std::move(list);
}

/// A record of type `T` read from JSON text: null when the text is JSON null. FormatError when
/// the text is not JSON or a value does not fit its field.
template <class T> [[nodiscard]] std::shared_ptr<T> Read(const std::string& text) {
  return ReadRecord<T>(Parse(text), "(root)");
}

} // namespace sdk_json
