#pragma once

#include <memory>
#include <string>

namespace engine {

/// Base of everything the engine can destroy: scene objects and components. A destroyed object
/// stays in memory while someone holds it; it is then a stale reference.
class Object {
public:
  virtual ~Object() = default;
  /// Whether the engine has destroyed this object (for a component: it or its scene object).
  [[nodiscard]] virtual bool IsDestroyed() const { return destroyed_; }
  /// The object's name (a component answers its scene object's name).
  [[nodiscard]] virtual std::string GetName() const { return {}; }

protected:
  void MarkDestroyed() { destroyed_ = true; }

private:
  bool destroyed_ = false;
};

/// Whether `p` is set and its object not destroyed; false for null and stale references.
template <class T> [[nodiscard]] bool IsLive(const std::shared_ptr<T>& p) {
  return p != nullptr && !p->IsDestroyed();
}
template <class T> [[nodiscard]] bool IsLive(const T* p) {
  return p != nullptr && !p->IsDestroyed();
}

} // namespace engine
