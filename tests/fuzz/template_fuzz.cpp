// Content templates and scenes (docs/content-format.md), as the built-in resources, bundles and
// the start scene hand them to the engine: each input is read and instantiated as a template and
// loaded as a scene, in a scene of its own, with the engine's and the system's component types.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/content/object_template.h"
#include "engine/content/scene_loader.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using engine::content::ObjectTemplate;

void CheckTemplate(std::string_view text) {
  std::shared_ptr<ObjectTemplate> read;
  try {
    read = ObjectTemplate::Parse(text, "fuzz.json");
  } catch (const engine::FormatError&) {
    return;
  }
  const std::size_t before = engine::AllSceneObjects().size();
  try {
    const auto root = read->Instantiate();
    GC_FUZZ_CHECK(root != nullptr, "an instantiated template has a root");
    engine::Destroy(root);
  } catch (const engine::FormatError&) {
    GC_FUZZ_CHECK(engine::AllSceneObjects().size() == before,
                  "a copy that fails leaves nothing of itself in the scene");
  }
}

void CheckScene(std::string_view text) {
  try {
    static_cast<void>(engine::content::LoadSceneFromText(text, "fuzz-scene.json"));
  } catch (const engine::FormatError&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    engine::Logger::Enabled(false); // creation hooks that throw are logged
    return true;
  }();
  static_cast<void>(quiet);
  const engine::Player player;
  const std::string_view text = fuzz::AsText(data, size);
  CheckTemplate(text);
  CheckScene(text);
  return 0;
}
