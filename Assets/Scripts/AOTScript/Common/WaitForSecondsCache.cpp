#include "Assets/Scripts/AOTScript/Common/WaitForSecondsCache.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

std::unordered_map<float, std::shared_ptr<engine::WaitForSeconds>, WaitForSecondsCache::SecondsHash,
                   WaitForSecondsCache::SecondsEqual>
    WaitForSecondsCache::s_dic;

const std::shared_ptr<engine::WaitForEndOfFrame> WaitForSecondsCache::waitForEndOfFrame =
    std::make_shared<engine::WaitForEndOfFrame>();

std::size_t WaitForSecondsCache::SecondsHash::operator()(float t) const noexcept {
  if (std::isnan(t)) {
    return 1;
  }
  if (t == 0.0f) {
    return 0;
  }
  return std::hash<std::uint32_t>{}(std::bit_cast<std::uint32_t>(t));
}

bool WaitForSecondsCache::SecondsEqual::operator()(float a, float b) const noexcept {
  return a == b || (std::isnan(a) && std::isnan(b));
}

const std::shared_ptr<engine::WaitForSeconds>& WaitForSecondsCache::GetWaitForSeconds(float t) {
  auto it = s_dic.try_emplace(t).first;
  if (it->second == nullptr) {
    it->second = std::make_shared<engine::WaitForSeconds>(engine::WaitForSeconds{t});
  }
  return it->second;
}

const std::shared_ptr<engine::WaitForEndOfFrame>& WaitForSecondsCache::GetWaitForEndOfFrame() {
  return waitForEndOfFrame;
}
