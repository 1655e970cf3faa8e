// Composite format strings ("{0:F2}", "{1,-8:0.00}", ...) as the system's texts and the game's
// localised texts give them, filled in several cultures. The first byte of the input picks the
// culture, the rest is the format; it is also tried as the numeric spec of a single value.

#include <any>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/culture.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/utf8.h"
#include "engine/io/bytes.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using engine::Culture;

// Cultures with other separators, digit groups, signs and percent placement than en-US.
constexpr const char* kCultures[] = {"en-US", "",      "de-DE", "fr-FR", "zh-TW", "ko-KR",
                                     "hi-IN", "ar-EG", "fa-IR", "tr-TR", "ru-RU", "de-CH"};

const std::vector<std::any>& Arguments() {
  static const std::vector<std::any> args = {
      std::any(42),
      std::any(-1234567.891),
      std::any(std::string("naïve 文字")),
      std::any(0.1f),
      std::any(std::numeric_limits<std::int64_t>::min()),
      std::any(std::numeric_limits<std::uint64_t>::max()),
      std::any(true),
      std::any('x'),
      std::any(),
      std::any(std::optional<std::string>()),
      std::any(std::numeric_limits<double>::quiet_NaN()),
      std::any(-std::numeric_limits<double>::infinity()),
      std::any(-0.0),
      std::any(1e300),
      std::any(5e-324),
      std::any(static_cast<std::uint8_t>(255)),
  };
  return args;
}

bool IsUtf8(const std::string& text) {
  return engine::ReplaceInvalidUtf8(engine::io::AsBytes(text)) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const Culture& culture = Culture::Get(kCultures[data[0] % std::size(kCultures)]);
  // Format strings come from text files, which the engine reads as UTF-8 with bad bytes replaced.
  const std::string format = engine::ReplaceInvalidUtf8(std::span(data + 1, size - 1));
  try {
    GC_FUZZ_CHECK(IsUtf8(engine::Format(culture, format, Arguments())),
                  "a formatted text is UTF-8");
  } catch (const engine::FormatError&) {
  }
  for (const std::any& value : Arguments()) {
    try {
      GC_FUZZ_CHECK(IsUtf8(engine::FormatValue(value, format, culture)),
                    "a formatted value is UTF-8");
    } catch (const engine::FormatError&) {
    }
  }
  return 0;
}
