// A code module loaded by the tests: it registers a component type of its own when asked.

#include <string>

#include "engine/content/type_registry.h"
#include "engine/core/behaviour.h"

namespace {

struct Greeter : engine::Behaviour {
  std::string greeting;
  int greeted = 0;
  void Greet() { ++greeted; }
};

} // namespace

extern "C" void RegisterModuleTypes() {
  engine::content::TypeRegistry::Register<Greeter>("ModuleGreeter")
      .Field("greeting", &Greeter::greeting)
      .Field("greeted", &Greeter::greeted)
      .Method("Greet", &Greeter::Greet);
}

extern "C" void UnregisterModuleTypes() {
  engine::content::TypeRegistry::Unregister("ModuleGreeter");
}
