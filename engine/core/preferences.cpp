#include "engine/core/preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"

namespace engine {

namespace {

using Json = nlohmann::json;
using Value = std::variant<std::int32_t, float, std::string>;

// On disk: {"key": {"type": "int" | "float" | "string", "value": ...}, ...}. The type is stored
// so that a float that happens to be whole is still a float after a reload.
constexpr const char* kInt = "int";
constexpr const char* kFloat = "float";
constexpr const char* kString = "string";

struct Store {
  std::mutex mutex;
  std::vector<std::pair<LogType, std::string>> pendingLog; // written once the mutex is released
  bool loaded = false;
  std::string folder; // the persistent data folder the values belong to
  std::map<std::string, Value> values;
  bool dirty = false; // a change that is not on disk yet (its write failed)
};

Store& TheStore() {
  static Store store;
  return store;
}

std::string PathIn(const std::string& folder) {
  return folder.empty() ? std::string() : folder + "/" + Preferences::kFileName;
}

// JSON has no NaN or infinities, so those floats are stored as text.
Json FloatToJson(float value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Infinity" : "-Infinity";
  }
  return value;
}

bool FloatFromJson(const Json& j, float& out) {
  if (j.is_number()) {
    double d = j.get<double>();
    if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max()) {
      out = static_cast<float>(d);
      return true;
    }
    return false;
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") {
      out = std::numeric_limits<float>::quiet_NaN();
    } else if (s == "Infinity") {
      out = std::numeric_limits<float>::infinity();
    } else if (s == "-Infinity") {
      out = -std::numeric_limits<float>::infinity();
    } else {
      return false;
    }
    return true;
  }
  return false;
}

bool IntFromJson(const Json& j, std::int32_t& out) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(kMax)) {
      return false;
    }
  } else if (!j.is_number_integer() || j.get<std::int64_t>() < kMin ||
             j.get<std::int64_t>() > kMax) {
    return false;
  }
  out = static_cast<std::int32_t>(j.get<std::int64_t>());
  return true;
}

// Fills `values` from the file's text; false (and the reason) when the text is not a valid store.
bool Parse(const std::string& text, std::map<std::string, Value>& values, std::string& reason) {
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    reason = "it is not valid JSON";
    return false;
  }
  if (!root.is_object()) {
    reason = "it is not a JSON object";
    return false;
  }
  for (const auto& [key, entry] : root.items()) {
    reason = "the entry \"" + key + "\" is malformed";
    if (!entry.is_object() || !entry.contains("type") || !entry.contains("value") ||
        !entry["type"].is_string()) {
      return false;
    }
    const auto& type = entry["type"].get_ref<const std::string&>();
    const Json& v = entry["value"];
    if (type == kInt) {
      std::int32_t i = 0;
      if (!IntFromJson(v, i)) {
        return false;
      }
      values[key] = i;
    } else if (type == kFloat) {
      float f = 0;
      if (!FloatFromJson(v, f)) {
        return false;
      }
      values[key] = f;
    } else if (type == kString && v.is_string()) {
      values[key] = v.get<std::string>();
    } else {
      return false;
    }
  }
  return true;
}

void LoadFrom(Store& s, const std::string& folder) {
  s.values.clear();
  s.dirty = false;
  s.folder = folder;
  s.loaded = true;
  if (folder.empty()) {
    return;
  }
  const std::string path = PathIn(folder);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return; // a first start: nothing stored yet
  }
  std::ifstream in(path, std::ios::binary);
  std::string reason;
  if (!in) {
    reason = "it cannot be read";
  } else {
    std::ostringstream text;
    text << in.rdbuf();
    std::map<std::string, Value> values;
    if (Parse(text.str(), values, reason)) {
      s.values = std::move(values);
      return;
    }
  }
  // Left in place: the next change replaces it, and until then someone may still rescue it.
  s.pendingLog.emplace_back(LogType::Warning, "Preferences file \"" + path + "\" is damaged (" +
                                                  reason + "); it is read as empty");
}

// Holds the store locked, following the current persistent data folder. The log entries of the
// operation go out after the lock is released, so a log handler may use the preferences itself.
class Access {
public:
  Access() : lock_(TheStore().mutex) {
    Store& s = TheStore();
    std::string folder = Application::PersistentDataPath();
    if (!s.loaded || folder != s.folder) {
      LoadFrom(s, folder);
    }
  }
  ~Access() {
    auto entries = std::exchange(TheStore().pendingLog, {});
    lock_.unlock();
    for (const auto& [type, text] : entries) {
      if (type == LogType::Error) {
        Logger::LogError(text);
      } else {
        Logger::LogWarning(text);
      }
    }
  }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  Store* operator->() const { return &TheStore(); }
  Store& operator*() const { return TheStore(); }

private:
  std::unique_lock<std::mutex> lock_;
};

std::string Serialize(const std::map<std::string, Value>& values) {
  Json root = Json::object();
  for (const auto& [key, value] : values) {
    Json entry;
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
      entry = {{"type", kInt}, {"value", *i}};
    } else if (const auto* f = std::get_if<float>(&value)) {
      entry = {{"type", kFloat}, {"value", FloatToJson(*f)}};
    } else {
      entry = {{"type", kString}, {"value", std::get<std::string>(value)}};
    }
    root[key] = std::move(entry);
  }
  return root.dump(1) + "\n";
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates a temporary file next to `path` that no other save uses, not even one of another process
// writing the same folder at the same moment; answers its descriptor (or -1 and errno) and name.
int CreateTemp(const std::string& path, std::string& temp) {
  static std::uint64_t serial = 0; // guarded by the store's mutex
  const std::string stem = path + "." + std::to_string(::getpid()) + ".";
  // A name is taken only by a leftover of a crashed process of the same id, or by one with the
  // same id in another process namespace; the next number is free then.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = stem + std::to_string(++serial) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// Replaces the file with the store's values: a reader (or the next start) sees either the old or
// the new file, never a part of one, also while other processes save too. No fsync: a crash of
// the process keeps what the kernel has; only a power loss right after the rename could lose the
// change, which is not worth a disk flush on every write.
void Write(Store& s) {
  if (s.folder.empty()) {
    s.dirty = false;
    return;
  }
  const std::string path = PathIn(s.folder);
  std::error_code ec;
  std::filesystem::create_directories(s.folder, ec);
  const std::string bytes = Serialize(s.values);
  std::string temp;
  int fd = CreateTemp(path, temp);
  bool ok = fd >= 0;
  int error = ok ? 0 : errno;
  if (ok && !WriteAll(fd, bytes)) {
    ok = false;
    error = errno;
  }
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    if (fd >= 0) {
      std::remove(temp.c_str());
    }
    s.dirty = true;
    s.pendingLog.emplace_back(LogType::Error, "Preferences could not be written to \"" + path +
                                                  "\": " + std::strerror(error));
    return;
  }
  s.dirty = false;
}

void RequireUtf8(const std::string& text, const char* what) {
  try {
    (void)Json(text).dump();
  } catch (const Json::type_error&) {
    throw ArgumentError(std::string("Preferences: the ") + what + " is not valid UTF-8");
  }
}

void Put(const std::string& key, Value value) {
  RequireUtf8(key, "key");
  Access access;
  Store& s = *access;
  s.values[key] = std::move(value);
  Write(s);
}

template <class T> T Lookup(const std::string& key, const T& defaultValue) {
  Access access;
  Store& s = *access;
  auto it = s.values.find(key);
  if (it == s.values.end()) {
    return defaultValue;
  }
  const T* v = std::get_if<T>(&it->second);
  return v ? *v : defaultValue;
}

} // namespace

void Preferences::SetInt(const std::string& key, std::int32_t value) {
  Put(key, value);
}

std::int32_t Preferences::GetInt(const std::string& key, std::int32_t defaultValue) {
  return Lookup(key, defaultValue);
}

void Preferences::SetFloat(const std::string& key, float value) {
  Put(key, value);
}

float Preferences::GetFloat(const std::string& key, float defaultValue) {
  return Lookup(key, defaultValue);
}

void Preferences::SetString(const std::string& key, const std::string& value) {
  RequireUtf8(value, "value");
  Put(key, value);
}

std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) {
  return Lookup(key, defaultValue);
}

bool Preferences::HasKey(const std::string& key) {
  Access access;
  return access->values.contains(key);
}

void Preferences::DeleteKey(const std::string& key) {
  Access access;
  Store& s = *access;
  if (s.values.erase(key) > 0) {
    Write(s);
  }
}

void Preferences::DeleteAll() {
  Access access;
  Store& s = *access;
  s.values.clear();
  Write(s);
}

void Preferences::Save() {
  Access access;
  Store& s = *access;
  if (s.dirty) {
    Write(s);
  }
}

std::string Preferences::FilePath() {
  return PathIn(Application::PersistentDataPath());
}

void Preferences::ReloadForTests() {
  std::lock_guard lock(TheStore().mutex);
  Store& s = TheStore();
  s.loaded = false;
  s.values.clear();
  s.dirty = false;
}

} // namespace engine
