// Two promises of the foundation services, measured:
// - `Instance` of a shared instance that exists takes no lock: `SingletonTemplate` costs an atomic
//   read and the reference count of the pointer it answers (which keeps the instance alive through
//   the call), below the same read under a mutex (BM_LockedRead); `SingletonMono` adds only the
//   engine's liveness test, below that test under a mutex (BM_LockedLiveRead).
// - A broadcast to 8 listeners allocates nothing: a counting global operator new gives the
//   "allocs/broadcast" counter, which must stay 0.

#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"

#include <any>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "Assets/Scripts/AOTScript/Common/AOTSingleton.h"
#include "Assets/Scripts/AOTScript/Framework/AOTEventMgr.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"

namespace {

using bench::allocations;

class Manager : public SingletonTemplate<Manager> {
public:
  int value = 1;
};

class SharedComponent : public SingletonMono<SharedComponent> {
public:
  int value = 1;
};

void BM_SingletonTemplateInstance(benchmark::State& state) {
  Manager::CreateInstance();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Manager::Instance()->value);
  }
}
BENCHMARK(BM_SingletonTemplateInstance);

void BM_SingletonMonoInstance(benchmark::State& state) {
  engine::Player player;
  SharedComponent::CreateInstance();
  for (auto _ : state) {
    benchmark::DoNotOptimize(SharedComponent::Instance()->value);
  }
  SharedComponent::DestroyInstance();
}
BENCHMARK(BM_SingletonMonoInstance);

// The same read of a shared slot, but under a lock on every access: what `Instance` avoids.
void BM_LockedRead(benchmark::State& state) {
  static std::mutex lock;
  static const auto slot = std::make_shared<Manager>();
  for (auto _ : state) {
    std::lock_guard guard(lock);
    benchmark::DoNotOptimize(slot->value);
  }
}
BENCHMARK(BM_LockedRead);

// The shared component's read under a lock, with the same liveness test as its `Instance`.
void BM_LockedLiveRead(benchmark::State& state) {
  engine::Player player;
  static std::mutex lock;
  const auto slot = engine::SceneObject::Create("slot")->AddComponent<SharedComponent>();
  for (auto _ : state) {
    std::lock_guard guard(lock);
    benchmark::DoNotOptimize(engine::IsLive(slot) ? slot->value : 0);
  }
}
BENCHMARK(BM_LockedLiveRead);

struct Listener {
  void Hear() { ++heard; }
  void HearArg(const std::any& arg) { heard += arg.has_value() ? 1 : 0; }
  int heard = 0;
};

template <class Broadcast, class Add>
void RunBroadcast(benchmark::State& state, Add add, Broadcast broadcast) {
  engine::Logger::EchoToStandardError(false);
  AOTEventMgr::ClearAllEvents();
  Listener listeners[8];
  for (Listener& l : listeners) {
    add(l);
  }
  const long long before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    broadcast();
    benchmark::ClobberMemory();
  }
  const long long made = allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs/broadcast"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  benchmark::DoNotOptimize(listeners[7].heard);
  AOTEventMgr::ClearAllEvents();
}

// The name is longer than a short-string buffer, so a look-up that made a key text would show.
constexpr const char* kEvent = "RewardADSucceedToShow";

void BM_BroadcastEightListeners(benchmark::State& state) {
  RunBroadcast(
      state,
      [](Listener& l) {
        AOTEventMgr::AddListener(kEvent, AOTEventMgr::Callback(&l, &Listener::Hear));
      },
      [] { AOTEventMgr::BroadcastMessage(kEvent); });
}
BENCHMARK(BM_BroadcastEightListeners);

void BM_BroadcastEightListenersWithArg(benchmark::State& state) {
  const std::any arg(42);
  RunBroadcast(
      state,
      [](Listener& l) {
        AOTEventMgr::AddListener(kEvent, AOTEventMgr::CallbackWithArg(&l, &Listener::HearArg));
      },
      [&arg] { AOTEventMgr::BroadcastMessage(kEvent, arg); });
}
BENCHMARK(BM_BroadcastEightListenersWithArg);

} // namespace

BENCHMARK_MAIN();
