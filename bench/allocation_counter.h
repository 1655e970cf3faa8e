#pragma once

// A counting global operator new for benchmarks that must show a path allocates nothing. Include
// it in exactly one source file of a benchmark executable: it defines the global operators.

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {

/// Allocations through operator new since the program started.
inline std::atomic<long long> allocations{0};

inline void* CountedAllocate(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

} // namespace bench

void* operator new(std::size_t size) {
  return bench::CountedAllocate(size);
}
void* operator new[](std::size_t size) {
  return bench::CountedAllocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
