/*
 * Keeps the process-wide record of the known ahead-of-time modules and of the entries that
 * supplements add to them. A supplement is decoded, its name is checked against the known modules
 * and then against earlier supplements, and state changes only after the last check, so a refused
 * image leaves nothing behind. The queries read the same function-local state.
 */
#include "engine/hotupdate/aot_metadata.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "engine/core/errors.h"
#include "engine/core/settings.h"
#include "engine/hotupdate/module_image.h"

namespace engine::hotupdate {

namespace {

struct State {
  std::set<std::string, std::less<>> declared;
  std::map<std::string, std::vector<std::string>, std::less<>> supplemented;
  std::unordered_set<std::string> entries;
};

State& TheState() {
  static State state;
  return state;
}

} // namespace

SupplementCode AotMetadata::SupplementSuperSet(std::span<const std::uint8_t> bytes) {
  ModuleImage image;
  try {
    image = ModuleImage::Decode(bytes);
  } catch (const FormatError&) {
    return SupplementCode::BadImage;
  }
  if (!IsKnownModule(image.moduleName)) {
    return SupplementCode::UnknownModule;
  }
  auto& state = TheState();
  if (state.supplemented.contains(image.moduleName)) {
    return SupplementCode::AlreadySupplemented;
  }
  // Must come before the next line, which moves the entries out of the image. An entry listed by
  // two modules is held once in this set but stays in both per-module lists.
  state.entries.insert(image.entries.begin(), image.entries.end());
  state.supplemented.emplace(std::move(image.moduleName), std::move(image.entries));
  return SupplementCode::Ok;
}

void AotMetadata::DeclareModule(std::string name) {
  TheState().declared.insert(std::move(name));
}

bool AotMetadata::IsKnownModule(std::string_view name) {
  if (TheState().declared.contains(name)) {
    return true;
  }
  // Read afresh on each call, so a change of the current settings takes effect at the next lookup.
  const auto& listed = Settings::Current().AotModules();
  return std::find(listed.begin(), listed.end(), name) != listed.end();
}

bool AotMetadata::IsSupplemented(std::string_view name) {
  return TheState().supplemented.contains(name);
}

std::optional<std::vector<std::string>> AotMetadata::Entries(std::string_view name) {
  const auto& supplemented = TheState().supplemented;
  auto it = supplemented.find(name);
  if (it == supplemented.end()) {
    return std::nullopt;
  }
  return it->second;
}

bool AotMetadata::HasEntry(std::string_view entry) {
  return TheState().entries.contains(std::string(entry));
}

void AotMetadata::Reset() {
  TheState() = State{};
}

std::string_view SupplementCodeName(SupplementCode code) {
  return EnumName(code).value_or("");
}

} // namespace engine::hotupdate
