#include "engine/ui/event_system.h"

#include <algorithm>
#include <vector>

namespace engine::ui {

namespace {

// Enabled event systems, latest last. Weak, so a system that is gone (or a test's player that
// ended) leaves nothing behind.
std::vector<std::weak_ptr<EventSystem>>& EnabledSystems() {
  static std::vector<std::weak_ptr<EventSystem>> list;
  return list;
}

void Forget(const EventSystem* system) {
  std::erase_if(EnabledSystems(), [system](const std::weak_ptr<EventSystem>& w) {
    auto s = w.lock();
    return !s || s.get() == system;
  });
}

} // namespace

std::shared_ptr<EventSystem> EventSystem::Current() {
  auto& list = EnabledSystems();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    auto s = it->lock();
    if (s && !s->IsDestroyed() && s->IsActiveAndEnabled()) {
      return s;
    }
  }
  return nullptr;
}

void EventSystem::OnEnable() {
  Forget(this);
  EnabledSystems().push_back(SharedAs<EventSystem>());
}

void EventSystem::OnDisable() {
  Forget(this);
}

} // namespace engine::ui
