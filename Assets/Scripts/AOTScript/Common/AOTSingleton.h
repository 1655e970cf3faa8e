#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/core/application.h"
#include "engine/core/behaviour.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/type_name.h"

/// Base of a plain class with one lazily made shared instance. `T` is the derived class itself
/// (with a public parameterless constructor), so every derived class has its own instance, lock
/// and statics.
template <class T> class SingletonTemplate {
public:
  /// Does nothing; the shared instance is made by `Instance`.
  SingletonTemplate() = default;
  virtual ~SingletonTemplate() = default;
  SingletonTemplate(const SingletonTemplate&) = delete;
  SingletonTemplate& operator=(const SingletonTemplate&) = delete;

  /// The shared instance, made on first use (stored first, then `Init`). Once it exists this is
  /// one atomic read and a reference count, without a lock. The answer holds the instance, so a
  /// call through it (`Instance()->Shutdown()`) may end in `DestroyInstance` and still return.
  [[nodiscard]] static std::shared_ptr<T> Instance() {
    if (published_.load(std::memory_order_acquire) != nullptr) {
      return instance;
    }
    return MakeInstance();
  }

  /// Makes the shared instance when there is none.
  static void CreateInstance() { static_cast<void>(Instance()); }

  /// `UnInit` on the shared instance if there is one, then forgets it (whoever still holds a
  /// copy keeps the object).
  static void DestroyInstance() {
    if (instance != nullptr) {
      const std::shared_ptr<T> keep = instance; // UnInit may drop the slot
      static_cast<SingletonTemplate&>(*keep).UnInit();
    }
    published_.store(nullptr, std::memory_order_release);
    instance.reset();
  }

  /// Whether the shared instance is set.
  [[nodiscard]] static bool InstanceExsit() {
    return published_.load(std::memory_order_acquire) != nullptr;
  }

  /// Called once on a new shared instance, after it is stored.
  virtual void Init() {}
  /// Called by `DestroyInstance`.
  virtual void UnInit() {}

private:
  static std::shared_ptr<T> MakeInstance() {
    std::lock_guard lock(syncRoot);
    if (instance == nullptr) {
      // A throwing constructor leaves the slot empty, so the next read tries again; a throwing
      // Init leaves the instance stored, and Init is not run again.
      auto made = std::make_shared<T>();
      instance = made;
      published_.store(made.get(), std::memory_order_release);
      static_cast<SingletonTemplate&>(*made).Init();
    }
    return instance;
  }

  static inline std::shared_ptr<T> instance;
  static inline std::mutex syncRoot;
  // Mirrors `instance` for the lock-free first test of `Instance`.
  static inline std::atomic<T*> published_{nullptr};
};

/// Base of a component class with one shared instance on a scene object of its own, named after
/// the class and kept across scene loads. `T` is the derived component class itself. The shared
/// component belongs to its scene object; the static slot only refers to it and turns stale when
/// the object is destroyed elsewhere.
template <class T> class SingletonMono : public engine::Behaviour {
public:
  /// Does nothing beyond the component's construction.
  SingletonMono() = default;

  /// The shared component. When the slot is not live: destroys the objects of every live `T`
  /// found on active objects, makes a new object named after `T` with a new `T` (kept across
  /// loads while playing). Once live this is one read and one liveness test, without a lock.
  /// Refers to the shared slot: copy it to keep the component. A call through it may still end
  /// in `DestroyInstance`, as the component's object holds it until the end of the frame.
  [[nodiscard]] static const std::shared_ptr<T>& Instance() {
    const T* current = published_.load(std::memory_order_acquire);
    if (current != nullptr && !current->IsDestroyed()) {
      return instance;
    }
    return MakeInstance();
  }

  /// Makes the shared component when there is no live one.
  static void CreateInstance() { static_cast<void>(Instance()); }

  /// `UnInit` on the registered component (also a stale one), destroys its object at the end of
  /// the frame when it is live, and forgets it.
  static void DestroyInstance() {
    if (instance != nullptr) {
      const std::shared_ptr<T> keep = instance; // UnInit may drop the slot
      static_cast<SingletonMono&>(*keep).UnInit();
    }
    if (engine::IsLive(instance)) {
      engine::Destroy(instance->Owner());
    }
    published_.store(nullptr, std::memory_order_release);
    instance.reset();
  }

  /// Whether the registered component is live.
  [[nodiscard]] static bool InstanceExsit() { return engine::IsLive(instance); }

  /// Creation hook: with no live shared component this one takes the role (registered, its
  /// object named after `T` and kept across loads while playing, then `Init`); otherwise it stays
  /// an ordinary component. An override must call this one.
  void Awake() override {
    if (engine::IsLive(instance)) {
      return;
    }
    std::shared_ptr<T> self = SharedAs<T>();
    if (self == nullptr) {
      return; // not a T: the base was given the wrong class
    }
    Register(self);
    const auto object = Owner();
    object->Name(engine::SimpleTypeName<T>());
    if (engine::Application::IsPlaying()) {
      engine::KeepAcrossLoads(object);
    }
    // A throwing Init leaves the registration in place.
    Init();
  }

  /// Called once on the component that takes the shared role.
  virtual void Init() {}
  /// Called by `DestroyInstance`.
  virtual void UnInit() {}

private:
  static void Register(const std::shared_ptr<T>& component) {
    instance = component;
    published_.store(component.get(), std::memory_order_release);
  }

  static const std::shared_ptr<T>& MakeInstance() {
    std::lock_guard lock(syncRoot);
    if (!engine::IsLive(instance)) {
      // Duplicates left from before go too; they are destroyed at the end of the frame.
      for (const auto& found : engine::FindLiveComponents<T>()) {
        engine::Destroy(found->Owner());
      }
      const auto object = engine::SceneObject::Create(engine::SimpleTypeName<T>());
      // Adding runs the creation hook at once, which registers the new component.
      const auto added = object->template AddComponent<T>();
      Register(added);
      if (engine::Application::IsPlaying()) {
        engine::KeepAcrossLoads(object);
      }
    }
    return instance;
  }

  static inline std::shared_ptr<T> instance;
  static inline std::mutex syncRoot;
  // Mirrors `instance` for the lock-free first test of `Instance`.
  static inline std::atomic<T*> published_{nullptr};
};
