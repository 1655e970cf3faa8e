#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/content/asset.h"

namespace engine::content {

/// A text or binary asset: a name and its bytes.
class TextAsset : public Asset {
public:
  /// An asset holding the UTF-8 bytes of `text`, without a name.
  explicit TextAsset(std::string text);
  /// An asset named `name` holding `bytes`.
  TextAsset(std::string name, std::vector<std::uint8_t> bytes);

  /// The asset's bytes as stored.
  [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  /// The bytes read as UTF-8 text; a leading UTF-8 byte-order mark is dropped.
  [[nodiscard]] std::string Text() const;

private:
  std::vector<std::uint8_t> bytes_;
};

} // namespace engine::content
