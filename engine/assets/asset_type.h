#pragma once

#include <cstdint>

#include "engine/core/enum_info.h"

namespace engine::assets {

/// What an asset in a bundle is, with its fixed values (the bundle format stores them).
/// `Any` only appears in requests: it matches every stored kind.
enum class AssetType : std::uint8_t {
  Any = 0,
  TextAsset = 1,      ///< raw bytes with a name: `content::TextAsset`
  ObjectTemplate = 2, ///< the JSON text of a template document: `content::ObjectTemplate`
};

/// "text", "template" or "any": the names the manifest uses.
[[nodiscard]] const char* AssetTypeName(AssetType type);

} // namespace engine::assets

GC_ENUM_INFO(engine::assets::AssetType, Any, TextAsset, ObjectTemplate);
