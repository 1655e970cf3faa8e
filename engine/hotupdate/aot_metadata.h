#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/enum_info.h"

namespace engine::hotupdate {

/// The result of a metadata supplement; the integer values are what callers log.
enum class SupplementCode : int {
  /// The image was taken.
  Ok = 0,
  /// The bytes are not a readable module image (magic, version, length, checksum, content).
  BadImage = 1,
  /// The image names a module that is not one of the app's ahead-of-time modules.
  UnknownModule = 2,
  /// The module's metadata was supplemented before; the new image is ignored.
  AlreadySupplemented = 3,
};

/// The metadata that the ahead-of-time modules carry beyond what the app was built with. A module
/// is known when the current settings' "aotModules" list names it or `DeclareModule` was called
/// with its name. Process-wide, shared by the app and every code module. Main thread only.
class AotMetadata {
public:
  AotMetadata() = delete;

  /// Supplements a known module's metadata from a module image (docs/module-image-format.md) in
  /// super-set mode: the image may list more than the module itself holds, and every entry is
  /// taken. Never throws for bad input; the code says what happened and nothing changes unless
  /// it is `Ok`.
  [[nodiscard]] static SupplementCode SupplementSuperSet(std::span<const std::uint8_t> image);

  /// Makes `name` a known ahead-of-time module (besides those the settings list).
  static void DeclareModule(std::string name);
  /// Whether `name` is a known ahead-of-time module.
  [[nodiscard]] static bool IsKnownModule(std::string_view name);
  /// Whether the metadata of module `name` has been supplemented.
  [[nodiscard]] static bool IsSupplemented(std::string_view name);
  /// The entries supplemented for module `name`, in image order; nothing when it was not
  /// supplemented.
  [[nodiscard]] static std::optional<std::vector<std::string>> Entries(std::string_view name);
  /// Whether any supplemented module holds `entry`.
  [[nodiscard]] static bool HasEntry(std::string_view entry);

  /// Forgets every declared module and every supplement (tests).
  static void Reset();
};

/// "Ok", "BadImage", "UnknownModule" or "AlreadySupplemented"; "" for another value.
[[nodiscard]] std::string_view SupplementCodeName(SupplementCode code);

} // namespace engine::hotupdate

GC_ENUM_INFO(engine::hotupdate::SupplementCode, Ok, BadImage, UnknownModule, AlreadySupplemented);
