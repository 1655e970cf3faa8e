// A frame step's cost with many routines asleep: 100,000 routines wait in long seconds waits while
// 100 wake every frame. The step should cost about what the 100 due routines cost alone.

#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/behaviour.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"

namespace {

struct Host : engine::Behaviour {};

engine::Routine Sleeper() {
  for (;;) {
    co_yield engine::WaitForSeconds{1e6f};
  }
}

engine::Routine Ticker() {
  for (;;) {
    co_yield engine::WaitForSeconds{0.01f};
  }
}

void StepWithSleepers(benchmark::State& state) {
  engine::Player player;
  auto host = engine::SceneObject::Create("host")->AddComponent<Host>();
  for (long i = 0; i < state.range(0); ++i) {
    (void)host->StartRoutine(Sleeper());
  }
  for (int i = 0; i < 100; ++i) {
    (void)host->StartRoutine(Ticker());
  }
  for (auto _ : state) {
    player.Step(0.01);
  }
  state.counters["asleep"] = static_cast<double>(state.range(0));
}

} // namespace

BENCHMARK(StepWithSleepers)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
