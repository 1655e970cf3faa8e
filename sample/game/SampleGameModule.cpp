// The entry of the sample hot-update game module: registers the game's component types when the
// launcher loads the module from the package.

#include "engine/content/type_registry.h"
#include "engine/hotupdate/module_entry.h"
#include "sample/game/SampleGame.h"

GC_MODULE_ENTRY {
  engine::content::TypeRegistry::Register<SampleGame>("SampleGame")
      .Field("statusLabel", &SampleGame::statusLabel)
      .Field("welcomeLabel", &SampleGame::welcomeLabel)
      .Field("countdownLabel", &SampleGame::countdownLabel)
      .Field("accountLabel", &SampleGame::accountLabel)
      .Field("runSeconds", &SampleGame::runSeconds);
}
