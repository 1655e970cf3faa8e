/*
 * Stores contents as raw bytes and makes a string on request, so text and binary files share one
 * type.
 */
#include "engine/content/text_asset.h"

namespace engine::content {

TextAsset::TextAsset(std::string text) : bytes_(text.begin(), text.end()) {}

TextAsset::TextAsset(std::string name, std::vector<std::uint8_t> bytes)
    : Asset(std::move(name)), bytes_(std::move(bytes)) {}

std::string TextAsset::Text() const {
  std::size_t start = 0;
  // The size test comes first, so shorter assets are not indexed past their end.
  if (bytes_.size() >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB && bytes_[2] == 0xBF) {
    start = 3;
  }
  return std::string(bytes_.begin() + static_cast<long>(start), bytes_.end());
}

} // namespace engine::content
