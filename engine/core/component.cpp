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
  if (componentDestroyed_) {
    return true;
  }
  auto o = owner_.lock();
  return !o || o->IsDestroyed();
}

} // namespace engine
