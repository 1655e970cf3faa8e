/*
 * Gives the manifest word for an asset kind; values outside the enum yield "any".
 */
#include "engine/assets/asset_type.h"

namespace engine::assets {

const char* AssetTypeName(AssetType type) {
  switch (type) {
  case AssetType::TextAsset:
    return "text";
  case AssetType::ObjectTemplate:
    return "template";
  case AssetType::Any:
    break;
  }
  return "any";
}

} // namespace engine::assets
