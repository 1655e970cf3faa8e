#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_type.h"

namespace engine::assets {

/// Builds one bundle in the format of docs/bundle-format.md: named text assets and object
/// templates, in the order added. Used by the content build and by tests.
class BundleWriter {
public:
  /// One asset as added.
  struct Entry {
    std::string name;
    AssetType type = AssetType::TextAsset;
    std::vector<std::uint8_t> bytes;
  };

  /// An empty bundle named `name` (1 to 65535 bytes; ArgumentError otherwise).
  explicit BundleWriter(std::string name);

  /// The bundle's name.
  [[nodiscard]] const std::string& Name() const { return name_; }
  /// The assets added so far, in order.
  [[nodiscard]] const std::vector<Entry>& Entries() const { return entries_; }

  /// Adds a text asset holding `bytes` unchanged. ArgumentError for an empty or overlong name or
  /// a name already used in this bundle.
  void AddTextAsset(const std::string& name, std::span<const std::uint8_t> bytes);
  /// Adds a text asset holding the bytes of `text`. Errors as above.
  void AddTextAsset(const std::string& name, std::string_view text);
  /// Adds an object template from the JSON text of a template document, checked now by reading
  /// it as the engine will (FormatError naming the asset when it is not a valid template
  /// document; component types are checked when it is instantiated). Name errors as above.
  void AddObjectTemplate(const std::string& name, std::string_view json);

  /// The bundle's bytes.
  [[nodiscard]] std::vector<std::uint8_t> ToBytes() const;

private:
  void CheckName(const std::string& name) const;

  std::string name_;
  std::vector<Entry> entries_;
};

} // namespace engine::assets
