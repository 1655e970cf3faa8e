/*
 * Builds the number symbols and casing locale of a culture from ICU and keeps the results for the
 * whole process. `Get` is the usual way in: it looks a name up in a mutex-guarded cache and, on a
 * miss, constructs a `Culture`, whose constructor picks the shared invariant data or has
 * `MakeCulture` validate the name and fill a fresh data block. After that the block is const, so
 * accessors read it without a lock. The current culture is an atomic pointer to a cache entry,
 * which works because nothing here removes or replaces entries.
 */
#include "engine/core/culture.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "engine/core/errors.h"

namespace engine {

namespace detail {
// The initial values double as fallbacks: where an ICU query fails while a culture is built, the
// field keeps what is set here.
struct CultureData {
  icu::Locale locale;
  bool invariant = false;
  std::string name;
  std::string englishName;
  std::string nativeName;
  std::string decimalSeparator = ".";
  std::string groupSeparator = ",";
  std::string negativeSign = "-";
  std::string percentSymbol = "%";
  std::string perMilleSymbol = "\u2030";
  std::string infinitySymbol = "Infinity";
  std::string nanSymbol = "NaN";
  std::string percentPrefix;
  std::string percentSuffix = "%";
  int primaryGroupSize = 3;
  int secondaryGroupSize = 3;
};
} // namespace detail

namespace {

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string Symbol(const icu::DecimalFormatSymbols& symbols,
                   icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
  return ToUtf8(symbols.getSymbol(which));
}

// Languages that ICU has data for; a name outside them is not a culture.
const std::set<std::string>& KnownLanguages() {
  // Built once, on first use. ICU lists a language once per region and script, and the set folds
  // those repeats into one entry.
  static const std::set<std::string> languages = [] {
    std::set<std::string> out;
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
      out.insert(locales[i].getLanguage());
    }
    return out;
  }();
  return languages;
}

bool IsKnownRegion(std::string_view region) {
  // A name without a region, such as "de", is a valid culture.
  if (region.empty()) {
    return true;
  }
  // UN M.49 area codes such as "419" (Latin America).
  if (region.size() == 3 &&
      std::all_of(region.begin(), region.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  // ICU's list ends with a null pointer. The comparison is case-sensitive and relies on the locale
  // having put the region in upper case.
  for (const char* const* code = icu::Locale::getISOCountries(); *code != nullptr; ++code) {
    if (region == *code) {
      return true;
    }
  }
  return false;
}

// The text around the digits of a positive percentage, from ICU's percent pattern.
void ReadPercentPattern(const icu::Locale& locale, detail::CultureData& data) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(
      icu::NumberFormat::createPercentInstance(locale, status));
  auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
  // On failure the prefix stays empty and the suffix stays "%".
  if (U_FAILURE(status) || decimal == nullptr) {
    return;
  }
  icu::UnicodeString patternText;
  std::string pattern = ToUtf8(decimal->toPattern(patternText));
  // A pattern may hold a negative form after ';'. Without one, `find` gives npos and `substr`
  // keeps the whole text.
  pattern = pattern.substr(0, pattern.find(';'));
  // Everything from the first to the last of these characters is the number. "#,##0%" gives 0 and
  // 4, so the prefix is empty and the suffix "%"; "%#,##0" gives 1 and 5, so the sign becomes the
  // prefix.
  const size_t first = pattern.find_first_of("#0,.");
  const size_t last = pattern.find_last_of("#0,.");
  if (first == std::string::npos) {
    return;
  }
  // Puts the culture's own sign in place of the pattern's '%' and drops quote marks. Going byte by
  // byte is fine in UTF-8, where no byte of a multi-byte character equals an ASCII one.
  auto affix = [&data](std::string text) {
    std::string out;
    for (char c : text) {
      if (c == '%') {
        out += data.percentSymbol;
      } else if (c != '\'') {
        out += c;
      }
    }
    return out;
  };
  data.percentPrefix = affix(pattern.substr(0, first));
  data.percentSuffix = affix(pattern.substr(last + 1));
}

std::shared_ptr<const detail::CultureData> MakeInvariant() {
  auto data = std::make_shared<detail::CultureData>();
  // The root locale gives casing without language-specific rules. `name` is left empty, which is
  // how this culture is looked up and compared.
  data->locale = icu::Locale::getRoot();
  data->invariant = true;
  data->englishName = std::string("Invariant Language (Invariant Country)");
  data->percentSuffix = std::string(" %");
  data->nativeName = data->englishName;
  return data;
}

std::shared_ptr<const detail::CultureData> MakeCulture(std::string_view requested) {
  std::string tag(requested);
  // ICU parses language tags with hyphens, so "en_US" has to become "en-US" first.
  std::replace(tag.begin(), tag.end(), '_', '-');
  auto unknown = [&requested]() {
    return ArgumentError("Culture is not supported: " + std::string(requested) +
                         " is an invalid culture identifier.");
  };
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  // A tag such as "und" parses without error but has no language, hence the test for an empty one.
  if (U_FAILURE(status) || locale.isBogus() || std::string_view(locale.getLanguage()).empty()) {
    throw unknown();
  }
  // Parsing checks only the form of a tag, so a well-formed name for a language or region that
  // does not exist has to be caught here.
  if (KnownLanguages().count(locale.getLanguage()) == 0 || !IsKnownRegion(locale.getCountry())) {
    throw unknown();
  }

  auto data = std::make_shared<detail::CultureData>();
  data->locale = locale;
  // ICU functions return at once when handed a failed status, so it is reset before each
  // independent query.
  status = U_ZERO_ERROR;
  data->name = locale.toLanguageTag<std::string>(status);
  if (U_FAILURE(status)) {
    throw unknown();
  }
  icu::UnicodeString text;
  data->englishName = ToUtf8(locale.getDisplayName(icu::Locale::getEnglish(), text));
  text.remove();
  data->nativeName = ToUtf8(locale.getDisplayName(locale, text));

  status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(locale, status);
  if (U_SUCCESS(status)) {
    using S = icu::DecimalFormatSymbols;
    data->decimalSeparator = Symbol(symbols, S::kDecimalSeparatorSymbol);
    data->groupSeparator = Symbol(symbols, S::kGroupingSeparatorSymbol);
    data->negativeSign = Symbol(symbols, S::kMinusSignSymbol);
    data->percentSymbol = Symbol(symbols, S::kPercentSymbol);
    data->perMilleSymbol = Symbol(symbols, S::kPerMillSymbol);
    data->infinitySymbol = Symbol(symbols, S::kInfinitySymbol);
    data->nanSymbol = Symbol(symbols, S::kNaNSymbol);
  }
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> number(icu::NumberFormat::createInstance(locale, status));
  if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(number.get());
      U_SUCCESS(status) && decimal != nullptr) {
    // Kept at 1 or more, also for a locale that reports no grouping.
    data->primaryGroupSize = std::max(1, static_cast<int>(decimal->getGroupingSize()));
    // ICU reports no positive secondary size when all groups are alike. hi-IN has 3 and 2,
    // grouping 12345678 as 1,23,45,678; en-US falls back to its primary 3.
    const int secondary = decimal->getSecondaryGroupingSize();
    data->secondaryGroupSize = secondary > 0 ? secondary : data->primaryGroupSize;
  }
  // Has to follow the symbol block, because the affixes are built with `percentSymbol`.
  ReadPercentPattern(locale, *data);
  return data;
}

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

// Cultures handed out by reference live here until the process ends.
std::map<std::string, std::unique_ptr<const Culture>, std::less<>>& Cache() {
  // `std::less<>` allows lookup by string_view without making a string. Keys are names as
  // requested, so "en_US" and "en-US" get separate entries that still compare equal by canonical
  // name.
  static std::map<std::string, std::unique_ptr<const Culture>, std::less<>> cache;
  return cache;
}

std::atomic<const Culture*>& CurrentSlot() {
  // The first use calls `Get`, which locks the cache mutex, so this must not be reached while that
  // mutex is held.
  static std::atomic<const Culture*> current{&Culture::Get("en-US")};
  return current;
}

} // namespace

Culture::Culture(std::string_view name) {
  static const std::shared_ptr<const detail::CultureData> invariant = MakeInvariant();
  data_ = name.empty() ? invariant : MakeCulture(name);
}

const Culture& Culture::Current() {
  // Pairs with the release store in `SetCurrent`, so a thread that sees the new pointer also sees
  // the finished culture behind it.
  return *CurrentSlot().load(std::memory_order_acquire);
}

void Culture::SetCurrent(const std::string& name) {
  // Looked up before the slot is touched, so a throw for an unknown name changes nothing.
  const Culture& culture = Get(name);
  CurrentSlot().store(&culture, std::memory_order_release);
}

const Culture& Culture::Invariant() {
  // The reference is kept after the first call, which spares later calls the lock and the lookup.
  static const Culture& invariant = Get("");
  return invariant;
}

const Culture& Culture::Get(std::string_view name) {
  // Held while the culture is built, so threads asking for the same new name build it once. The
  // mutex is not recursive: nothing in the `Culture` constructor may call `Get`.
  std::lock_guard lock(CacheMutex());
  auto& cache = Cache();
  if (auto found = cache.find(name); found != cache.end()) {
    return *found->second;
  }
  // An unknown name throws here, before the insertion, so failures are not cached and the next
  // request tries again.
  auto culture = std::make_unique<const Culture>(name);
  return *cache.emplace(std::string(name), std::move(culture)).first->second;
}

const std::string& Culture::Name() const {
  return data_->name;
}
const std::string& Culture::EnglishName() const {
  return data_->englishName;
}
const std::string& Culture::DisplayName() const {
  return data_->englishName;
}
const std::string& Culture::NativeName() const {
  return data_->nativeName;
}
bool Culture::IsInvariant() const {
  return data_->invariant;
}
const std::string& Culture::DecimalSeparator() const {
  return data_->decimalSeparator;
}
const std::string& Culture::GroupSeparator() const {
  return data_->groupSeparator;
}
const std::string& Culture::NegativeSign() const {
  return data_->negativeSign;
}
const std::string& Culture::PercentSymbol() const {
  return data_->percentSymbol;
}
const std::string& Culture::PerMilleSymbol() const {
  return data_->perMilleSymbol;
}
const std::string& Culture::InfinitySymbol() const {
  return data_->infinitySymbol;
}
const std::string& Culture::NaNSymbol() const {
  return data_->nanSymbol;
}
int Culture::PrimaryGroupSize() const {
  return data_->primaryGroupSize;
}
int Culture::SecondaryGroupSize() const {
  return data_->secondaryGroupSize;
}
const std::string& Culture::PercentPrefix() const {
  return data_->percentPrefix;
}
const std::string& Culture::PercentSuffix() const {
  return data_->percentSuffix;
}

std::string Culture::ToLower(std::string_view text) const {
  // The length is passed along, so `text` needs no terminating zero. The result can differ in byte
  // length: "I" takes one byte, its tr-TR lower case "ı" two.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return ToUtf8(unicode.toLower(data_->locale));
}

std::string Culture::ToUpper(std::string_view text) const {
  // Full case mapping can also change the number of characters: "ß" becomes "SS".
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return ToUtf8(unicode.toUpper(data_->locale));
}

} // namespace engine
