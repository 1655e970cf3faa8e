// A call through a delegate with 8 targets must not allocate. A counting global operator new
// shows it: the "allocs/call" counter is the number of allocations per call.

#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/delegate.h"

namespace {

using bench::allocations;

int freeTotal = 0;
void FreeTarget(int x) {
  freeTotal += x;
}

// OnVirtual subtracts what OnValue adds, so a listener bound to both ends a call with its total
// unchanged.
struct Listener {
  void OnValue(int x) { total += x; }
  virtual void OnVirtual(int x) { total -= x; }
  virtual ~Listener() = default;
  int total = 0;
};

void BM_DelegateCallEightTargets(benchmark::State& state) {
  Listener a;
  Listener b;
  int captured = 0;
  engine::Delegate<void(int)> d;
  // The targets mix free, member, virtual and capturing kinds. FreeTarget is added twice, and the
  // count of 8 below holds only if a duplicate stays a separate entry.
  d += &FreeTarget;
  d += {&a, &Listener::OnValue};
  d += {&b, &Listener::OnValue};
  d += {&a, &Listener::OnVirtual};
  d += [&captured](int x) { captured += x; };
  d += [&captured, &a](int x) { captured += x + a.total; };
  d += &FreeTarget;
  d += {&b, &Listener::OnVirtual};
  if (d.Count() != 8) {
    state.SkipWithError("expected 8 targets");
    return;
  }

  // Read after the targets are added, so allocations made while building the delegate stay out of
  // the result.
  const long long before = allocations.load(std::memory_order_relaxed);
  int arg = 1;
  for (auto _ : state) {
    // Hides the value of arg from the optimizer, which could otherwise fold the call for a
    // constant 1.
    benchmark::DoNotOptimize(arg);
    d(arg);
    benchmark::ClobberMemory();
  }
  const long long made = allocations.load(std::memory_order_relaxed) - before;
  // kAvgIterations divides by the iteration count: 500 allocations over 1000 calls would show as
  // 0.5.
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  benchmark::DoNotOptimize(captured);
  benchmark::DoNotOptimize(freeTotal);
}
BENCHMARK(BM_DelegateCallEightTargets);

} // namespace

BENCHMARK_MAIN();
