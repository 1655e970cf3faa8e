#include "Assets/Scripts/SDK/SDKJsonReader.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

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

// Longer texts are cut to this many bytes in error texts: a reply may hold megabytes.
constexpr std::size_t kExcerptBytes = 40;
// The library's own error texts are kept to this many bytes.
constexpr std::size_t kReasonBytes = 200;
// Replies nest three levels at most (a product list); anything much deeper is refused while it is
// read, so nothing that walks a value recursively ever meets it.
constexpr std::size_t kMaxDepth = 64;
// Names the whole reply where a key is meant.
constexpr const char* kRoot = "(root)";

// The first bytes of `text`, at most `limit`, cut at a character boundary.
std::string_view Head(std::string_view text, std::size_t limit = kExcerptBytes) {
  if (text.size() <= limit) {
    return text;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

// What follows a cut text: its whole length.
std::string CutMark(std::string_view head, std::string_view text) {
  return head.size() < text.size() ? "... (" + std::to_string(text.size()) + " bytes)" : "";
}

// `text`, or its first bytes for a long one.
std::string Cut(std::string_view text, std::size_t limit = kExcerptBytes) {
  const std::string_view head = Head(text, limit);
  return std::string(head) + CutMark(head, text);
}

// A short quote of `value` for an error text, never walking into its elements.
std::string Excerpt(const Json& value) {
  switch (value.type()) {
  case Json::value_t::object:
    return "an object";
  case Json::value_t::array:
    return "an array";
  case Json::value_t::string: {
    const std::string_view text = value.get_ref<const std::string&>();
    const std::string_view head = Head(text);
    return Json(std::string(head)).dump(-1, ' ', false, Json::error_handler_t::replace) +
           CutMark(head, text);
  }
  default:
    return value.dump();
  }
}

// Builds the value while it is read, as the library's own reader does, and also bounds the
// nesting and knows which key a value belongs to, for the errors that the library raises itself
// (a number out of range).
class Builder final : public nlohmann::json_sax<Json> {
public:
  bool null() override { return Put(nullptr); }
  bool boolean(bool value) override { return Put(value); }
  bool number_integer(number_integer_t value) override { return Put(value); }
  bool number_unsigned(number_unsigned_t value) override { return Put(value); }
  bool number_float(number_float_t value, const string_t&) override { return Put(value); }
  bool string(string_t& value) override { return Put(std::move(value)); }
  bool binary(binary_t& value) override { return Put(std::move(value)); }
  bool start_object(std::size_t) override { return Open(Json::value_t::object); }
  bool start_array(std::size_t) override { return Open(Json::value_t::array); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    keys_.back() = name;
    member_ = &(*open_.back())[name];
    return true;
  }
  bool parse_error(std::size_t, const std::string& token,
                   const nlohmann::detail::exception& error) override {
    if (error.id == kNumberOverflow) {
      throw engine::FormatError("SDK reply: '" + Cut(keys_.empty() ? kRoot : keys_.back()) +
                                "' holds a number out of range: " + Cut(token));
    }
    // The library's text quotes the token it stopped at, which may be huge.
    throw engine::FormatError("SDK reply is not JSON: " + Cut(error.what(), kReasonBytes));
  }

  Json Take() { return std::move(root_); }

private:
  static constexpr int kNumberOverflow = 406;

  template <class V> bool Put(V&& value) {
    Place(std::forward<V>(value));
    return true;
  }

  template <class V> Json* Place(V&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<V>(value));
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<V>(value));
      return &parent.back();
    }
    *member_ = Json(std::forward<V>(value));
    return member_;
  }

  bool Open(Json::value_t type) {
    if (open_.size() == kMaxDepth) {
      throw engine::FormatError("SDK reply nests deeper than " + std::to_string(kMaxDepth) +
                                " levels");
    }
    open_.push_back(Place(type));
    // An object's values belong to its keys, an array's elements to the key that holds it.
    if (type == Json::value_t::object) {
      keys_.emplace_back();
    } else {
      keys_.push_back(keys_.empty() ? std::string(kRoot) : keys_.back());
    }
    return true;
  }

  bool Close() {
    open_.pop_back();
    keys_.pop_back();
    return true;
  }

  Json root_;
  // The objects and arrays being filled, outermost first, with the key each one's values go to.
  std::vector<Json*> open_;
  std::vector<std::string> keys_;
  Json* member_ = nullptr;
};

} // namespace

Json Parse(const std::string& text) {
  Builder builder;
  Json::sax_parse(text, &builder);
  return builder.Take();
}

void Mismatch(const char* key, const char* expected, const Json& value) {
  throw engine::FormatError(std::string("SDK reply: '") + key + "' needs " + expected + ", not " +
                            Excerpt(value));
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
