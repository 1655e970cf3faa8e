// The hot-update game module of the launcher tests: registers the component of the game's entry
// object, which notes what it finds of the update screen when it wakes.

#include "engine/content/type_registry.h"
#include "engine/core/behaviour.h"
#include "engine/core/scene.h"
#include "engine/hotupdate/module_entry.h"
#include "engine/ui/audio_listener.h"

namespace {

struct LaunchProbe : engine::Behaviour {
  // Whether an enabled audio listener was live when the entry object woke.
  bool sawListenerEnabled = false;

protected:
  void Awake() override {
    for (const auto& listener : engine::FindLiveComponents<engine::ui::AudioListener>()) {
      sawListenerEnabled = sawListenerEnabled || listener->Enabled();
    }
  }
};

} // namespace

GC_MODULE_ENTRY {
  engine::content::TypeRegistry::Register<LaunchProbe>("LaunchProbe")
      .Field("sawListenerEnabled", &LaunchProbe::sawListenerEnabled);
}
