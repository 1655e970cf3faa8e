#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {

namespace detail {
struct CultureData;
}

/// A culture (language and region) with the number symbols and casing rules that texts follow.
/// Cultures are looked up through ICU. Copies are cheap and share their data.
class Culture {
public:
  /// The culture named `name` ("zh-TW", "en_US", "tr-TR"); "" is the invariant culture.
  /// Throws ArgumentError when ICU knows no such language or region.
  explicit Culture(std::string_view name);

  /// The culture that number texts and lower-casing follow; "en-US" until `SetCurrent` is called.
  /// The reference stays valid for the whole run, also after a later `SetCurrent`.
  [[nodiscard]] static const Culture& Current();
  /// Makes the culture named `name` current ("" for the invariant culture); throws ArgumentError
  /// for an unknown name and then leaves the current culture unchanged.
  static void SetCurrent(const std::string& name);
  /// The culture-independent culture: name "", decimal point ".", group separator ",".
  [[nodiscard]] static const Culture& Invariant();
  /// A culture from the process-wide cache (built on first use); valid for the whole run.
  [[nodiscard]] static const Culture& Get(std::string_view name);

  /// The canonical name: language, then script and region if any ("zh-TW"); "" when invariant.
  [[nodiscard]] const std::string& Name() const;
  /// The name in English ("Chinese (Taiwan)", "English (United States)").
  [[nodiscard]] const std::string& EnglishName() const;
  /// The name in the display language, which is English here.
  [[nodiscard]] const std::string& DisplayName() const;
  /// The name in the culture's own language ("中文（台灣）").
  [[nodiscard]] const std::string& NativeName() const;
  /// Whether this is the invariant culture.
  [[nodiscard]] bool IsInvariant() const;

  /// The decimal separator ("." in en-US, "," in de-DE).
  [[nodiscard]] const std::string& DecimalSeparator() const;
  /// The digit group separator ("," in en-US, "." in de-DE).
  [[nodiscard]] const std::string& GroupSeparator() const;
  /// The sign written before negative numbers (usually "-").
  [[nodiscard]] const std::string& NegativeSign() const;
  /// The percent sign.
  [[nodiscard]] const std::string& PercentSymbol() const;
  /// The per-mille sign.
  [[nodiscard]] const std::string& PerMilleSymbol() const;
  /// The text for infinity ("∞").
  [[nodiscard]] const std::string& InfinitySymbol() const;
  /// The text for not-a-number ("NaN").
  [[nodiscard]] const std::string& NaNSymbol() const;
  /// Digits in the group next to the decimal separator (3 almost everywhere).
  [[nodiscard]] int PrimaryGroupSize() const;
  /// Digits in each further group (2 in hi-IN; otherwise the primary size).
  [[nodiscard]] int SecondaryGroupSize() const;
  /// Text placed before and after a number formatted as a percentage ("", "%" in en-US).
  [[nodiscard]] const std::string& PercentPrefix() const;
  [[nodiscard]] const std::string& PercentSuffix() const;

  /// `text` (UTF-8) in lower case by this culture's rules (tr-TR: "I" -> "ı").
  [[nodiscard]] std::string ToLower(std::string_view text) const;
  /// `text` (UTF-8) in upper case by this culture's rules (tr-TR: "i" -> "İ").
  [[nodiscard]] std::string ToUpper(std::string_view text) const;

  /// Same culture name.
  friend bool operator==(const Culture& a, const Culture& b) { return a.Name() == b.Name(); }

private:
  std::shared_ptr<const detail::CultureData> data_;
};

} // namespace engine
