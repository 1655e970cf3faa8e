#include "Assets/Scripts/AOTScript/Common/WaitForSecondsCache.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace {

// The exact float is the key; 0 and -0 are one key, and so are all NaNs, so that no length
// ever adds more than one entry.
struct SecondsHash {
  std::size_t operator()(float t) const noexcept {
    if (std::isnan(t)) {
      return 1;
    }
    if (t == 0.0f) {
      return 0;
    }
    return std::hash<std::uint32_t>{}(std::bit_cast<std::uint32_t>(t));
  }
};
struct SecondsEqual {
  bool operator()(float a, float b) const noexcept {
    return a == b || (std::isnan(a) && std::isnan(b));
  }
};

struct Statics {
  std::unordered_map<float, std::shared_ptr<engine::WaitForSeconds>, SecondsHash, SecondsEqual>
      s_dic;
  std::shared_ptr<engine::WaitForEndOfFrame> waitForEndOfFrame =
      std::make_shared<engine::WaitForEndOfFrame>();
};

// Made on first use: another file's static initialiser may ask for a wait before this file's
// statics would exist.
Statics& State() {
  static Statics statics;
  return statics;
}

} // namespace

const std::shared_ptr<engine::WaitForSeconds>& WaitForSecondsCache::GetWaitForSeconds(float t) {
  auto it = State().s_dic.try_emplace(t).first;
  if (it->second == nullptr) {
    it->second = std::make_shared<engine::WaitForSeconds>(engine::WaitForSeconds{t});
  }
  return it->second;
}

const std::shared_ptr<engine::WaitForEndOfFrame>& WaitForSecondsCache::GetWaitForEndOfFrame() {
  return State().waitForEndOfFrame;
}
