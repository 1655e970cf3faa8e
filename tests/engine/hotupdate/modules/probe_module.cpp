// A code module for the tests: registers one component type and reports what it sees of the
// app's statics.

#include <string>

#include "engine/content/type_registry.h"
#include "engine/core/application.h"
#include "engine/core/behaviour.h"
#include "engine/hotupdate/module_entry.h"

namespace {

int entryRuns = 0;

struct ModuleProbe : engine::Behaviour {
  int value = 0;
  // The app's data folder as this module reads it when the component wakes.
  std::string seenDataPath;

protected:
  void Awake() override { seenDataPath = engine::Application::DataPath(); }
};

} // namespace

GC_MODULE_ENTRY {
  ++entryRuns;
  engine::content::TypeRegistry::Register<ModuleProbe>("ModuleProbe")
      .Field("value", &ModuleProbe::value)
      .Field("seenDataPath", &ModuleProbe::seenDataPath);
}

// How often the entry ran; a second load of the same bytes must not run it again.
extern "C" __attribute__((visibility("default"))) int ProbeEntryRuns() {
  return entryRuns;
}
