#pragma once

#include <string>
#include <string_view>

namespace engine::render {

/// The project's layer table: 32 layer indices, named by the app's settings ("layers" of
/// `engine::Settings::Current()`); layers that the settings do not name have no name.
class LayerTable {
public:
  LayerTable() = delete;

  /// Number of layers.
  static constexpr int kLayerCount = 32;

  /// The index of the layer named `name` (exact comparison); -1 when none has that name.
  [[nodiscard]] static int NameToLayer(std::string_view name);
  /// The name of layer `layer`; "" when it has none or the index is outside 0 to 31.
  [[nodiscard]] static std::string LayerToName(int layer);
};

} // namespace engine::render
