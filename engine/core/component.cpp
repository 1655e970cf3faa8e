#include "engine/core/component.h"

#include "engine/core/scene_object.h"

namespace engine {

std::shared_ptr<Node> Component::GetNode() const {
  auto o = owner_.lock();
  return o ? o->GetNode() : nullptr;
}

std::string Component::GetName() const {
  auto o = owner_.lock();
  return o ? o->Name() : std::string();
}

bool Component::IsDestroyed() const {
  // Destroying an object marks its components, so the owner need not be locked here (liveness
  // tests are on hot paths such as a shared instance's read).
  return componentDestroyed_ || owner_.expired();
}

} // namespace engine
