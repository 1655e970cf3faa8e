#pragma once

// What the fuzz targets share: a check that stays on in release builds (unlike assert) and ends
// the process, so that libFuzzer keeps the input that broke it, and the input seen as text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

/// Reports a broken property and aborts; libFuzzer writes the input as a crash file.
[[noreturn]] inline void Fail(const char* condition, const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s (%s)\n", file, line, what, condition);
  std::abort();
}

/// The input bytes as text. Valid while the input is.
[[nodiscard]] inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzz

/// Aborts with `what` when `condition` is false.
#define GC_FUZZ_CHECK(condition, what)                                                             \
  ((condition) ? static_cast<void>(0) : ::fuzz::Fail(#condition, what, __FILE__, __LINE__))
