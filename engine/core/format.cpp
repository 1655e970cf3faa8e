/*
 * Turns values held in std::any into text and fills numbered "{index,width:spec}" items in a
 * format string. An argument is tried as text first, then as a number, and falls back to its
 * type's name. Finite numbers that take a spec, and floating values without one, are turned into a
 * decimal digit string with a scale, rounded there, and laid out by a standard letter format or by
 * a custom picture of placeholders. The rounding has to come before the layout, because the layout
 * code drops or zero-fills digits without rounding. Signs, separators and symbols come from the
 * Culture passed in, and malformed formats throw FormatError. Rounding a double half to even is
 * separate arithmetic that uses none of this.
 */
#include "engine/core/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/core/errors.h"
#include "engine/core/type_name.h"

namespace engine {
namespace {

constexpr const char* kBadFormat = "Input string was not in a correct format.";
constexpr const char* kBadIndex =
    "Index (zero based) must be greater than or equal to zero and less "
    "than the size of the argument list.";
constexpr const char* kBadSpecifier = "Format specifier was invalid.";
// Compared as a run of bytes: IsPerMille matches the whole sequence, and the scanners then skip
// its remaining bytes.
constexpr std::string_view kPerMille = "\u2030";

// Significant digits a custom format sees of a double and of a float; the standard formats see
// the exact value instead.
constexpr int kDoubleCustomDigits = 15;
constexpr int kSingleCustomDigits = 7;
// Below these many significant digits the shortest text stays out of exponent notation.
constexpr int kDoubleGeneralDigits = 15;
constexpr int kSingleGeneralDigits = 7;
// Limits of the item syntax, as large as anyone could mean.
constexpr int kMaxItemNumber = 1000000;
// A standard format's precision stays below the item limit too: formats come from content files,
// and "D999999999" would ask for a text of a gigabyte.
constexpr int kMaxPrecision = kMaxItemNumber - 1;

// A decimal number 0.d1d2d3... x 10^scale. `digits` has no leading or trailing zeros; empty is
// zero, whose scale is 0. A negative zero keeps its sign.
struct Number {
  // For example, 123.45 is digits "12345" with scale 3, and 0.05 is digits "5" with scale -1.
  bool negative = false;
  std::string digits;
  int scale = 0;

  [[nodiscard]] bool IsZero() const { return digits.empty(); }
  // Reading past the held digits gives '\0' rather than '0', so a caller can tell a missing digit
  // from a real one.
  [[nodiscard]] char Digit(size_t i) const { return i < digits.size() ? digits[i] : '\0'; }
};

// Restores the rules of Number after digits were collected raw. Each leading zero removed lowers
// the scale by one to keep the value: "00123" with scale 3 becomes "123" with scale 1, both 1.23.
void Normalize(Number& n) {
  size_t lead = n.digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    n.digits.clear();
    n.scale = 0;
    return;
  }
  n.digits.erase(0, lead);
  n.scale -= static_cast<int>(lead);
  // Trailing zeros can go without touching the scale, since the digits stand after an implied
  // leading point.
  n.digits.erase(n.digits.find_last_not_of('0') + 1);
}

// Keeps the first `count` digits, rounding half away from zero on the digits held.
void RoundAt(Number& n, int count) {
  // A negative count means that even the first digit lies below the rounding position, so the
  // result is zero. A count of 0 can still round up: 0.05 to one decimal has digits "5" and scale
  // -1, count 0, and becomes "1" with scale 0, which is 0.1.
  if (count < 0) {
    n.digits.clear();
  } else if (static_cast<size_t>(count) < n.digits.size()) {
    const bool up = n.digits[static_cast<size_t>(count)] >= '5';
    n.digits.resize(static_cast<size_t>(count));
    if (up) {
      size_t i = n.digits.size();
      // Nines that receive the carry would become trailing zeros, so they are cut instead. "1996"
      // kept to 3 digits is "199", the carry passes both nines, and "2" remains with the scale
      // unchanged.
      while (i > 0 && n.digits[i - 1] == '9') {
        --i;
      }
      if (i == 0) {
        // All kept digits were nines, or none were kept: the carry becomes a new leading 1 one
        // place higher, so 9.99 to one decimal goes from scale 1 to 2 and reads 10.
        n.digits.assign(1, '1');
        ++n.scale;
      } else {
        n.digits.resize(i);
        ++n.digits[i - 1];
      }
    } else {
      // The cut may expose zeros, as when "1003" is kept to 3 digits, and Number must not end in
      // one.
      n.digits.erase(n.digits.find_last_not_of('0') + 1);
    }
  }
  // The sign is left alone, so a negative value that rounds away is still a negative zero; callers
  // decide whether to show it.
  if (n.digits.empty()) {
    n.scale = 0;
  }
}

Number IntegerNumber(std::uint64_t magnitude, bool negative) {
  // The largest 64-bit magnitude has 20 digits, so the conversion fits.
  std::array<char, 24> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude);
  Number n;
  n.negative = negative;
  n.digits.assign(buffer.data(), result.ptr);
  n.scale = static_cast<int>(n.digits.size());
  Normalize(n);
  return n;
}

// Reads "ddd.ddd" from std::to_chars into a Number.
Number ParseFixed(const char* first, const char* last, bool negative) {
  Number n;
  n.negative = negative;
  // Stays -1 when the text has no point, in which case all digits are integer digits. "0.05" gives
  // digits "005" with the point after 1, which Normalize turns into "5" with scale -1.
  int point = -1;
  for (const char* p = first; p != last; ++p) {
    if (*p == '.') {
      point = static_cast<int>(n.digits.size());
    } else {
      n.digits += *p;
    }
  }
  n.scale = point < 0 ? static_cast<int>(n.digits.size()) : point;
  Normalize(n);
  return n;
}

// Every digit of the exact binary value; a finite double has a finite decimal expansion.
Number ExactNumber(double value) {
  // The value must be finite; NumericText handles NaN and infinity before any Number is built.
  const bool negative = std::signbit(value);
  value = std::fabs(value);
  if (value == 0) {
    return Number{negative, {}, 0};
  }
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  // A double carries at most 53 significant bits, so scaling the fraction by 2^53 gives a whole
  // number with nothing lost.
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int binaryExponent = exponent - 53;
  // Dropping trailing zero bits leaves the smallest power of two in the denominator, and its
  // exponent is the number of fraction digits needed. 0.375 reduces to 3 x 2^-3 and so has three.
  while (binaryExponent < 0 && (mantissa & 1U) == 0) {
    mantissa >>= 1U;
    ++binaryExponent;
  }
  // value = mantissa x 2^binaryExponent has exactly -binaryExponent fraction digits.
  const int fractionDigits = binaryExponent < 0 ? -binaryExponent : 0;
  // Large enough for both extremes: the smallest subnormal, 2^-1074, needs 1074 fraction digits,
  // and the largest double has 309 integer digits and no fraction.
  std::array<char, 1200> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::fixed, fractionDigits);
  return ParseFixed(buffer.data(), result.ptr, negative);
}

// The fewest digits that read back as the same value.
template <class Floating> Number ShortestNumber(Floating value) {
  // The template keeps a float as a float, which matters for the result: 0.1f needs one digit
  // here, but widened to double it would need many more to read back the same.
  const bool negative = std::signbit(value);
  value = std::fabs(value);
  if (value == 0) {
    return Number{negative, {}, 0};
  }
  std::array<char, 64> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::scientific);
  std::string_view text(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
  const size_t e = text.find('e');
  int exponent = 0;
  // std::from_chars does not accept a leading '+', so it is stepped over; a '-' is left for it to
  // read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  Number n;
  n.negative = negative;
  for (char c : text.substr(0, e)) {
    if (c != '.') {
      n.digits += c;
    }
  }
  // Scientific text has one digit before the point and Number has none, hence the extra one.
  // "1.25e-07" becomes digits "125" with scale -6.
  n.scale = exponent + 1;
  Normalize(n);
  return n;
}

// A numeric argument, as taken from a std::any.
struct Numeric {
  enum class Kind { Integer, Single, Double };
  // Tells which of the fields below hold the value: integers use `magnitude` and `bits`, the
  // floating kinds use `value`.
  Kind kind = Kind::Integer;
  bool negative = false;
  std::uint64_t magnitude = 0; // integers
  std::uint64_t bits = 0;      // integers: two's complement in `bytes` bytes, for X
  int bytes = 8;
  double value = 0; // Single and Double; a float widens exactly
};

template <class T> Numeric FromInteger(T v) {
  Numeric n;
  n.bytes = static_cast<int>(sizeof(T));
  // Going through the unsigned type of the same width stops sign extension to 64 bits, so a short
  // of -1 is FFFF in hex and not sixteen F digits.
  n.bits = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v));
  if constexpr (std::is_signed_v<T>) {
    n.negative = v < 0;
    const auto wide = static_cast<std::int64_t>(v);
    // Negating in unsigned arithmetic is defined even for the most negative 64-bit value, whose
    // magnitude does not fit the signed type.
    n.magnitude =
        n.negative ? 0 - static_cast<std::uint64_t>(wide) : static_cast<std::uint64_t>(wide);
  } else {
    n.magnitude = static_cast<std::uint64_t>(v);
  }
  return n;
}

// The pointer form of std::any_cast gives null on a mismatch instead of throwing, and it matches
// the exact type without conversions. That is why ToNumeric has to try the integer types one by
// one.
template <class T> bool TryInteger(const std::any& a, std::optional<Numeric>& out) {
  if (const T* p = std::any_cast<T>(&a)) {
    out = FromInteger(*p);
    return true;
  }
  return false;
}

// Returns nothing for a type it does not list. Plain char and bool are absent because FormatValue
// lets TryText claim them first, while signed char and unsigned char count as numbers.
std::optional<Numeric> ToNumeric(const std::any& a) {
  std::optional<Numeric> out;
  if (TryInteger<int>(a, out) || TryInteger<long>(a, out) || TryInteger<long long>(a, out) ||
      TryInteger<unsigned>(a, out) || TryInteger<unsigned long>(a, out) ||
      TryInteger<unsigned long long>(a, out) || TryInteger<short>(a, out) ||
      TryInteger<unsigned short>(a, out) || TryInteger<signed char>(a, out) ||
      TryInteger<unsigned char>(a, out)) {
    return out;
  }
  if (const double* d = std::any_cast<double>(&a)) {
    return Numeric{Numeric::Kind::Double, std::signbit(*d), 0, 0, 8, *d};
  }
  if (const float* f = std::any_cast<float>(&a)) {
    return Numeric{Numeric::Kind::Single, std::signbit(*f), 0, 0, 4, *f};
  }
  if (const long double* d = std::any_cast<long double>(&a)) {
    // Long doubles are formatted with double precision; the sign is read after narrowing so that
    // it agrees with the stored value.
    const auto narrowed = static_cast<double>(*d);
    return Numeric{Numeric::Kind::Double, std::signbit(narrowed), 0, 0, 8, narrowed};
  }
  return std::nullopt;
}

Number Exact(const Numeric& v) {
  return v.kind == Numeric::Kind::Integer ? IntegerNumber(v.magnitude, v.negative)
                                          : ExactNumber(v.value);
}

Number Shortest(const Numeric& v) {
  switch (v.kind) {
  case Numeric::Kind::Single:
    // Narrowing back restores the original float, because widening it to double was exact.
    return ShortestNumber(static_cast<float>(v.value));
  case Numeric::Kind::Double:
    return ShortestNumber(v.value);
  case Numeric::Kind::Integer:
    break;
  }
  return IntegerNumber(v.magnitude, v.negative);
}

// The primary size applies to the group next to the decimal point and the secondary size to the
// groups further left. With sizes 3 and 2, boundaries fall at 3, 5 and 7 digits from the right, as
// in 12,34,567. The secondary size is a divisor and must not be zero.
bool IsGroupBoundary(int digitsToTheRight, const Culture& culture) {
  const int primary = culture.PrimaryGroupSize();
  const int secondary = culture.SecondaryGroupSize();
  return digitsToTheRight == primary ||
         (digitsToTheRight > primary && (digitsToTheRight - primary) % secondary == 0);
}

std::string GroupDigits(const std::string& digits, const Culture& culture) {
  std::string out;
  const int count = static_cast<int>(digits.size());
  for (int i = 0; i < count; ++i) {
    out += digits[static_cast<size_t>(i)];
    // Counts the digits still to come; at zero no separator may follow, or the text would end in
    // one.
    const int right = count - 1 - i;
    if (right > 0 && IsGroupBoundary(right, culture)) {
      out += culture.GroupSeparator();
    }
  }
  return out;
}

void AppendExponent(std::string& out, int exponent, char letter, int minDigits, bool positiveSign,
                    const Culture& culture) {
  out += letter;
  if (exponent < 0) {
    out += culture.NegativeSign();
  } else if (positiveSign) {
    out += '+';
  }
  // Widened before negation so that even the lowest int has a positive counterpart. `minDigits`
  // pads but does not cut: 5 with a minimum of 3 gives "005", and 1234 stays whole.
  std::string digits = std::to_string(exponent < 0 ? -static_cast<long long>(exponent) : exponent);
  if (static_cast<int>(digits.size()) < minDigits) {
    out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
  }
  out += digits;
}

// "ddd.ddd" with `decimals` fraction digits; the number is already rounded.
std::string FixedText(const Number& n, int decimals, bool grouped, const Culture& culture) {
  std::string integer;
  size_t next = 0;
  // The scale is the number of integer digits. When the held digits run out, zeros fill the rest:
  // "12" with scale 5 prints 12000.
  for (int pos = n.scale; pos > 0; --pos) {
    integer += next < n.digits.size() ? n.digits[next++] : '0';
  }
  if (integer.empty()) {
    integer.push_back('0');
  }
  std::string out = grouped ? GroupDigits(integer, culture) : integer;
  if (decimals > 0) {
    out += culture.DecimalSeparator();
    int pos = n.scale;
    // `next` carries on where the integer part stopped. A negative scale stands for zeros between
    // the point and the first digit, so 0.05, with scale -1, writes one '0' and then the 5.
    for (int i = 0; i < decimals; ++i, ++pos) {
      out += pos < 0 ? '0' : (next < n.digits.size() ? n.digits[next++] : '0');
    }
  }
  return out;
}

// Plain digits, switching to exponent notation when the number is large or small.
std::string GeneralText(const Number& n, int maxDigits, char letter, const Culture& culture) {
  std::string out;
  int pos = n.scale;
  bool scientific = false;
  // With a limit of 15, 123456789012345 (scale 15) stays plain while 1e15 (scale 16) becomes
  // 1E+15. At the small end 0.0001 (scale -3) stays plain and 0.00001 (scale -4) becomes 1E-05.
  if (pos > maxDigits || pos < -3) {
    // Exponent notation shows one digit before the point, whatever the real scale; the exponent is
    // taken from the scale at the end.
    pos = 1;
    scientific = true;
  }
  size_t next = 0;
  if (pos > 0) {
    for (; pos > 0; --pos) {
      out += next < n.digits.size() ? n.digits[next++] : '0';
    }
  } else {
    out += '0';
  }
  if (next < n.digits.size() || pos < 0) {
    out += culture.DecimalSeparator();
    for (; pos < 0; ++pos) {
      out += '0';
    }
    out.append(n.digits, next);
  }
  if (scientific) {
    AppendExponent(out, n.scale - 1, letter == 'g' ? 'e' : 'E', 2, true, culture);
  }
  return out;
}

std::string Signed(const Number& n, std::string text, const Culture& culture) {
  return n.negative ? culture.NegativeSign() + text : text;
}

std::string ShortestText(const Numeric& v, char letter, const Culture& culture) {
  Number n = Shortest(v);
  const int minimum = v.kind == Numeric::Kind::Single ? kSingleGeneralDigits : kDoubleGeneralDigits;
  // The limit grows with the digits needed, so a number is not pushed into exponent notation while
  // its own digits fill its integer places. The float 16777216 has 8 digits and stays plain, but
  // 1e7, one digit with scale 8, passes the limit of 7 and gives 1E+07.
  const int maxDigits = std::max(static_cast<int>(n.digits.size()), minimum);
  return Signed(n, GeneralText(n, maxDigits, letter, culture), culture);
}

struct StandardSpec {
  char letter = 0;
  // Stays -1 when the letter stands alone, which lets each format pick its own default, such as 2
  // for F and 6 for E.
  int precision = -1;
};

// A letter and digits is a standard spec (FormatError beyond `kMaxPrecision`); anything else is
// custom.
std::optional<StandardSpec> ParseStandard(std::string_view spec) {
  const char c = spec.empty() ? '\0' : spec[0];
  // Any ASCII letter is accepted here; StandardText rejects those it has no format for.
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
    return std::nullopt;
  }
  if (spec.size() == 1) {
    return StandardSpec{c, -1};
  }
  int precision = 0;
  for (size_t i = 1; i < spec.size(); ++i) {
    const char d = spec[i];
    if (d < '0' || d > '9') {
      // A non-digit after the letter makes the whole text a custom format, as with "E+0".
      return std::nullopt;
    }
    precision = precision * 10 + (d - '0');
    // Checked at each digit, which keeps the int from overflowing on long digit runs. It also
    // means the limit can throw before a later character would have made the text custom.
    if (precision > kMaxPrecision) {
      throw FormatError(kBadSpecifier);
    }
  }
  return StandardSpec{c, precision};
}

std::string HexText(const Numeric& v, char letter, int precision) {
  std::uint64_t bits = v.bits;
  const char* alphabet = letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // The digits come out lowest first, so the padding is appended at the end and the reversal makes
  // it leading zeros. The do loop lets zero still produce one digit.
  do {
    out += alphabet[bits & 0xFU];
    bits >>= 4U;
  } while (bits != 0);
  if (static_cast<int>(out.size()) < precision) {
    out.append(static_cast<size_t>(precision) - out.size(), '0');
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string StandardText(const Numeric& v, StandardSpec spec, const Culture& culture) {
  const bool integer = v.kind == Numeric::Kind::Integer;
  // Clearing this bit upper-cases an ASCII letter, which is what ParseStandard guarantees. The
  // original letter still decides the case of hex digits and of the exponent mark.
  const char upper = static_cast<char>(spec.letter & ~0x20);
  switch (upper) {
  case 'D': {
    if (!integer) {
      throw FormatError(kBadSpecifier);
    }
    std::string digits = std::to_string(v.magnitude);
    if (static_cast<int>(digits.size()) < spec.precision) {
      digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
    }
    return v.negative ? culture.NegativeSign() + digits : digits;
  }
  case 'X':
    if (!integer) {
      throw FormatError(kBadSpecifier);
    }
    return HexText(v, spec.letter, spec.precision);
  case 'F':
  case 'N': {
    const int decimals = spec.precision < 0 ? 2 : spec.precision;
    Number n = Exact(v);
    // Integer digits plus decimals is the number of digits to keep. The exact binary value
    // decides: 0.125 with F2 is a true tie and gives 0.13, while 2.675 is stored slightly below
    // its written value and gives 2.67.
    RoundAt(n, n.scale + decimals);
    if (integer && n.IsZero()) {
      n.negative = false;
    }
    // A floating value that rounds to zero keeps its sign, so -0.001 with F2 reads "-0.00".
    return Signed(n, FixedText(n, decimals, upper == 'N', culture), culture);
  }
  case 'P': {
    const int decimals = spec.precision < 0 ? 2 : spec.precision;
    Number n = Exact(v);
    // Multiplies by 100 without any arithmetic error. For zero this briefly breaks the rule that
    // its scale is 0, which RoundAt restores before FixedText uses the scale.
    n.scale += 2;
    RoundAt(n, n.scale + decimals);
    if (integer && n.IsZero()) {
      n.negative = false;
    }
    // The sign is put on last, so it stands outside the culture's percent prefix.
    return Signed(n,
                  culture.PercentPrefix() + FixedText(n, decimals, true, culture) +
                      culture.PercentSuffix(),
                  culture);
  }
  case 'E': {
    const int decimals = spec.precision < 0 ? 6 : spec.precision;
    Number n = Exact(v);
    // One digit before the point plus the decimals. 1234.5 with E2 keeps "123" at scale 4 and
    // prints 1.23E+003.
    RoundAt(n, decimals + 1);
    std::string out(1, n.IsZero() ? '0' : n.digits[0]);
    if (decimals > 0) {
      out += culture.DecimalSeparator();
      for (int i = 1; i <= decimals; ++i) {
        // Number drops trailing zeros, so places beyond its digits are filled in here.
        out += n.Digit(static_cast<size_t>(i)) != '\0' ? n.digits[static_cast<size_t>(i)] : '0';
      }
    }
    AppendExponent(out, n.IsZero() ? 0 : n.scale - 1, spec.letter, 3, true, culture);
    return Signed(n, out, culture);
  }
  case 'G':
  case 'R': {
    // Without a usable precision a floating value takes its shortest round-trip text; G0 counts as
    // no precision, and R ignores the one it is given.
    if (!integer && (upper == 'R' || spec.precision <= 0)) {
      return ShortestText(v, spec.letter == 'r' ? 'g' : spec.letter, culture);
    }
    Number n = Exact(v);
    int maxDigits = upper == 'R' ? 0 : spec.precision;
    if (maxDigits <= 0) {
      maxDigits = static_cast<int>(n.digits.size());
    }
    RoundAt(n, maxDigits);
    if (integer && n.IsZero()) {
      n.negative = false;
    }
    return Signed(n, GeneralText(n, maxDigits, spec.letter, culture), culture);
  }
  default:
    throw FormatError(kBadSpecifier);
  }
}

// The shape of one section of a custom format.
struct SectionShape {
  // As an example, "0,0.00" gives 4 placeholders, a decimal position of 2, a first zero of 0, a
  // last zero of 4, and grouping on.
  int digitCount = 0;      // '#' and '0' placeholders
  int decimalPos = -1;     // placeholders before the decimal point
  int firstZero = INT_MAX; // index among placeholders of the first '0'
  int lastZero = 0;        // one past the index of the last '0'
  bool grouped = false;    // a ',' between integer placeholders
  int scaleAdjust = 0;     // powers of ten: +2 per '%', +3 per per-mille, -3 per ','
  bool scientific = false;
};

bool IsPerMille(std::string_view format, size_t at) {
  return format.substr(at, kPerMille.size()) == kPerMille;
}

// The start of section `which` (0, 1 or 2); 0 when there is no such section or it is empty.
size_t FindSection(std::string_view format, int which) {
  if (which == 0) {
    return 0;
  }
  // Quoted and escaped characters are stepped over so that a ';' inside them does not end a
  // section. In "0;(0)" section 1 starts at index 2.
  size_t src = 0;
  while (src < format.size()) {
    const char ch = format[src++];
    if (ch == '\'' || ch == '"') {
      while (src < format.size() && format[src++] != ch) {
      }
    } else if (ch == '\\') {
      if (src < format.size()) {
        ++src;
      }
    } else if (ch == ';') {
      if (--which != 0) {
        continue;
      }
      // An empty section is reported as 0 like an absent one, which makes callers fall back to the
      // first section.
      if (src < format.size() && format[src] != ';') {
        return src;
      }
      return 0;
    }
  }
  return 0;
}

SectionShape AnalyseSection(std::string_view format, size_t start) {
  SectionShape s;
  // `groupPos` is the placeholder count at the latest run of commas and `groupCount` the length of
  // that run. Whether the run means grouping or scaling is known only once the decimal position
  // is.
  int groupPos = -1;
  int groupCount = 0;
  size_t src = start;
  while (src < format.size()) {
    const char ch = format[src++];
    if (ch == ';') {
      break;
    }
    switch (ch) {
    case '#':
      ++s.digitCount;
      break;
    case '0':
      if (s.firstZero == INT_MAX) {
        s.firstZero = s.digitCount;
      }
      ++s.digitCount;
      s.lastZero = s.digitCount;
      break;
    case '.':
      if (s.decimalPos < 0) {
        s.decimalPos = s.digitCount;
      }
      break;
    case ',':
      if (s.digitCount > 0 && s.decimalPos < 0) {
        if (groupPos >= 0) {
          // Another comma at the same place extends the run. One at a later place proves that the
          // earlier run stood between digits, so that run means grouping and a new run begins.
          if (groupPos == s.digitCount) {
            ++groupCount;
            break;
          }
          s.grouped = true;
        }
        groupPos = s.digitCount;
        groupCount = 1;
      }
      break;
    case '%':
      s.scaleAdjust += 2;
      break;
    case '\'':
    case '"':
      while (src < format.size() && format[src++] != ch) {
      }
      break;
    case '\\':
      if (src < format.size()) {
        ++src;
      }
      break;
    case 'E':
    case 'e':
      // The letter starts an exponent only if a zero follows, directly or after a sign. Those
      // zeros are consumed here so that they are not counted as digit placeholders.
      if ((src < format.size() && format[src] == '0') ||
          (src + 1 < format.size() && (format[src] == '+' || format[src] == '-') &&
           format[src + 1] == '0')) {
        while (++src < format.size() && format[src] == '0') {
        }
        s.scientific = true;
      }
      break;
    default:
      if (IsPerMille(format, src - 1)) {
        s.scaleAdjust += 3;
        src += kPerMille.size() - 1;
      }
      break;
    }
  }
  if (s.decimalPos < 0) {
    s.decimalPos = s.digitCount;
  }
  if (groupPos >= 0) {
    // Commas right before the decimal point divide by a thousand each.
    if (groupPos == s.decimalPos) {
      s.scaleAdjust -= groupCount * 3;
    } else {
      s.grouped = true;
    }
  }
  return s;
}

std::string CustomText(Number number, std::string_view format, const Culture& culture) {
  // Zero uses the third section, negatives the second and the rest the first; FindSection falls
  // back to the first when the wanted one is absent or empty.
  size_t section = FindSection(format, number.IsZero() ? 2 : number.negative ? 1 : 0);
  SectionShape s;
  // Runs at most twice: a second pass happens only after the number became zero, and a zero leaves
  // at once.
  while (true) {
    s = AnalyseSection(format, section);
    if (number.IsZero()) {
      break;
    }
    number.scale += s.scaleAdjust;
    // Exponent formats keep as many significant digits as there are placeholders; the others keep
    // the integer digits plus one for each fraction placeholder.
    RoundAt(number, s.scientific ? s.digitCount : number.scale + s.digitCount - s.decimalPos);
    if (number.IsZero()) {
      // Rounded to zero: the zero section applies, if there is one.
      const size_t zeroSection = FindSection(format, 2);
      // This also leaves the negative section: -0.4 with "0;(0)" rounds to zero, finds no third
      // section, and is shown by the first as "0".
      if (zeroSection != section) {
        section = zeroSection;
        continue;
      }
    }
    break;
  }

  // Integer positions that must show a digit, and fraction positions (as a negative count).
  const int requiredInteger = s.firstZero < s.decimalPos ? s.decimalPos - s.firstZero : 0;
  const int requiredFraction = s.lastZero > s.decimalPos ? s.decimalPos - s.lastZero : 0;
  // `digPos` is the place being written: 1 is the units, 0 the first fraction digit, -1 the
  // second. It starts at whichever is larger, the number's integer digits or the integer
  // placeholders.
  int digPos = s.scientific ? s.decimalPos : std::max(number.scale, s.decimalPos);
  // Positive means integer digits in excess of the placeholders; negative means placeholders that
  // come before the first held digit. 5 with "000" has -2, so two required zeros come before it,
  // giving "005".
  int adjust = s.scientific ? 0 : number.scale - s.decimalPos;
  size_t next = 0;
  bool decimalWritten = false;
  bool scientific = s.scientific;

  std::string out;
  // Only the first section gets an automatic sign. A section meant for negatives has to carry its
  // own sign or brackets.
  if (number.negative && section == 0 && !number.IsZero()) {
    out += culture.NegativeSign();
  }
  auto digit = [&](char d) {
    out += d;
    // Counts the integer digits still to follow, so callers must lower `digPos` after this call
    // and not before.
    if (s.grouped && digPos > 1 && IsGroupBoundary(digPos - 1, culture)) {
      out += culture.GroupSeparator();
    }
  };

  size_t src = section;
  while (src < format.size()) {
    const char ch = format[src++];
    if (ch == ';') {
      break;
    }
    // 1234 with "0-0" has two surplus digits: "12" is written before the first placeholder takes
    // the 3, giving 123-4.
    if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
      // More integer digits than placeholders: they all go where the first placeholder is.
      for (; adjust > 0; --adjust, --digPos) {
        digit(next < number.digits.size() ? number.digits[next++] : '0');
      }
    }
    switch (ch) {
    case '#':
    case '0': {
      char d = '\0';
      if (adjust < 0) {
        ++adjust;
        // Once `digPos` is 0 or less this condition holds, so zeros after the point are written
        // even for '#': 0.05 with "#.##" gives ".05".
        d = digPos <= requiredInteger ? '0' : '\0';
      } else if (next < number.digits.size()) {
        d = number.digits[next++];
      } else {
        d = digPos > requiredFraction ? '0' : '\0';
      }
      if (d != '\0') {
        digit(d);
      }
      --digPos;
      break;
    }
    case '.':
      // The separator appears only if a fraction digit will follow, so 5 with "0.##" is plain "5".
      if (digPos == 0 && !decimalWritten &&
          (requiredFraction < 0 || (s.decimalPos < s.digitCount && next < number.digits.size()))) {
        out += culture.DecimalSeparator();
        decimalWritten = true;
      }
      break;
    case ',':
      break;
    case '%':
      out += culture.PercentSymbol();
      break;
    case '\'':
    case '"':
      while (src < format.size() && format[src] != ch) {
        out += format[src++];
      }
      if (src < format.size()) {
        ++src;
      }
      break;
    case '\\':
      if (src < format.size()) {
        out += format[src++];
      }
      break;
    case 'E':
    case 'e': {
      bool positiveSign = false;
      int zeros = 0;
      // Only the first exponent in the section is computed; later ones are copied as literal text.
      if (scientific) {
        if (src < format.size() && format[src] == '0') {
          ++zeros;
        } else if (src + 1 < format.size() && format[src] == '+' && format[src + 1] == '0') {
          positiveSign = true;
        } else if (!(src + 1 < format.size() && format[src] == '-' && format[src + 1] == '0')) {
          out += ch;
          break;
        }
        // The increment passes the character already examined. That was a counted zero in the "E0"
        // form, and a sign in the other two forms, where the zeros are counted from here.
        while (++src < format.size() && format[src] == '0') {
          ++zeros;
        }
        // `decimalPos` digits stand before the point, so the exponent makes up the rest. 1234 with
        // "0.0E+0" is rounded to "12" with scale 4, and 4 - 1 gives 1.2E+3.
        const int exponent = number.IsZero() ? 0 : number.scale - s.decimalPos;
        AppendExponent(out, exponent, ch, std::min(zeros, 10), positiveSign, culture);
        scientific = false;
      } else {
        out += ch;
        if (src < format.size() && (format[src] == '+' || format[src] == '-')) {
          out += format[src++];
        }
        // Copied here so that the main loop does not take these zeros for placeholders, matching
        // AnalyseSection, which does not count them.
        while (src < format.size() && format[src] == '0') {
          out += format[src++];
        }
      }
      break;
    }
    default:
      if (IsPerMille(format, src - 1)) {
        out += culture.PerMilleSymbol();
        src += kPerMille.size() - 1;
      } else {
        out += ch;
      }
      break;
    }
  }
  return out;
}

std::string NumericText(const Numeric& v, std::string_view spec, const Culture& culture) {
  // Comes before the spec is looked at, so NaN and infinity give their symbols under any spec,
  // even one that would throw for a finite value.
  if (v.kind != Numeric::Kind::Integer && !std::isfinite(v.value)) {
    if (std::isnan(v.value)) {
      return culture.NaNSymbol();
    }
    return v.value < 0 ? culture.NegativeSign() + culture.InfinitySymbol()
                       : culture.InfinitySymbol();
  }
  if (spec.empty()) {
    if (v.kind == Numeric::Kind::Integer) {
      const std::string digits = std::to_string(v.magnitude);
      return v.negative ? culture.NegativeSign() + digits : digits;
    }
    return ShortestText(v, 'G', culture);
  }
  if (auto standard = ParseStandard(spec)) {
    return StandardText(v, *standard, culture);
  }
  Number n = Exact(v);
  if (v.kind != Numeric::Kind::Integer) {
    // Trims binary noise before the picture is applied, which can change a tie: 2.675 becomes
    // exactly 2.675 at 15 digits and "0.00" shows 2.68, where F2 shows 2.67.
    RoundAt(n, v.kind == Numeric::Kind::Single ? kSingleCustomDigits : kDoubleCustomDigits);
  }
  return CustomText(std::move(n), spec, culture);
}

// Splits the code point into six-bit groups behind a lead byte that tells the length. U+2030 takes
// three bytes: E2 80 B0.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Text-like arguments; false when `value` is not one of them.
bool TryText(const std::any& value, std::string& out) {
  // An empty std::any counts as text and leaves `out` untouched, so the caller must pass an empty
  // string to get empty text.
  if (!value.has_value()) {
    return true;
  }
  if (const auto* s = std::any_cast<std::string>(&value)) {
    out = *s;
  } else if (const auto* c = std::any_cast<const char*>(&value)) {
    out = *c != nullptr ? *c : "";
  } else if (const auto* m = std::any_cast<char*>(&value)) {
    out = *m != nullptr ? *m : "";
  } else if (const auto* v = std::any_cast<std::string_view>(&value)) {
    out = *v;
  } else if (const auto* o = std::any_cast<std::optional<std::string>>(&value)) {
    out = o->value_or("");
  } else if (const auto* b = std::any_cast<bool>(&value)) {
    out = *b ? "True" : "False";
  } else if (const auto* ch = std::any_cast<char>(&value)) {
    out = std::string(1, *ch);
  } else if (const auto* ch32 = std::any_cast<char32_t>(&value)) {
    AppendUtf8(out, *ch32);
  } else if (std::any_cast<std::nullptr_t>(&value) != nullptr) {
    out.clear();
  } else {
    return false;
  }
  return true;
}

size_t CodePoints(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
  // once. A combining mark still counts separately.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace

std::string FormatValue(const std::any& value, std::string_view spec, const Culture& culture) {
  std::string text;
  // Text-like values ignore the spec altogether; no error is raised for one that makes no sense.
  if (TryText(value, text)) {
    return text;
  }
  if (auto numeric = ToNumeric(value)) {
    return NumericText(*numeric, spec, culture);
  }
  // Like an object without its own text: its type's name.
  return SimpleTypeName(value.type());
}

std::string Format(const Culture& culture, std::string_view format,
                   const std::vector<std::any>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t pos = 0;
  const size_t len = format.size();
  while (true) {
    // Copies literal text up to the next item. A doubled brace skips its second half and then
    // falls through to write one brace.
    while (pos < len) {
      const char ch = format[pos++];
      if (ch == '}') {
        if (pos < len && format[pos] == '}') {
          ++pos;
        } else {
          throw FormatError(kBadFormat);
        }
      } else if (ch == '{') {
        if (pos < len && format[pos] == '{') {
          ++pos;
        } else {
          // Steps back onto the brace. Otherwise a '{' as the last character would leave `pos` at
          // the end, and the check below would take it for a finished format.
          --pos;
          break;
        }
      }
      out += ch;
    }
    if (pos == len) {
      break;
    }
    ++pos; // the item's '{'
    if (pos == len || !IsDigit(format[pos])) {
      throw FormatError(kBadFormat);
    }
    int index = 0;
    // An item needs a closing brace, so reaching the end after a digit is an error. The limit
    // stops the loop before the int can overflow.
    do {
      index = index * 10 + (format[pos++] - '0');
      if (pos == len) {
        throw FormatError(kBadFormat);
      }
    } while (IsDigit(format[pos]) && index < kMaxItemNumber);
    // Tested before the rest of the item is read, so a bad index is reported even if what follows
    // is malformed too.
    if (static_cast<size_t>(index) >= args.size()) {
      throw FormatError(kBadIndex);
    }
    // Also promises that `pos` is still inside the format afterwards, which the unchecked reads of
    // format[pos] below depend on.
    auto skipSpaces = [&] {
      while (pos < len && format[pos] == ' ') {
        ++pos;
      }
      if (pos == len) {
        throw FormatError(kBadFormat);
      }
    };
    skipSpaces();
    bool leftAlign = false;
    int width = 0;
    if (format[pos] == ',') {
      ++pos;
      skipSpaces();
      if (format[pos] == '-') {
        leftAlign = true;
        if (++pos == len) {
          throw FormatError(kBadFormat);
        }
      }
      if (!IsDigit(format[pos])) {
        throw FormatError(kBadFormat);
      }
      do {
        width = width * 10 + (format[pos++] - '0');
        if (pos == len) {
          throw FormatError(kBadFormat);
        }
      } while (IsDigit(format[pos]) && width < kMaxItemNumber);
    }
    skipSpaces();
    std::string_view spec;
    if (format[pos] == ':') {
      const size_t start = ++pos;
      // The spec runs to the first '}' and may not contain a brace, not even a doubled or quoted
      // one.
      while (pos < len && format[pos] != '}') {
        if (format[pos] == '{') {
          throw FormatError(kBadFormat);
        }
        ++pos;
      }
      if (pos == len) {
        throw FormatError(kBadFormat);
      }
      spec = format.substr(start, pos - start);
    } else if (format[pos] != '}') {
      throw FormatError(kBadFormat);
    }
    ++pos; // the item's '}'

    std::string text = FormatValue(args[static_cast<size_t>(index)], spec, culture);
    // Width is measured in code points and not bytes, so accented text lines up with plain text.
    // Text longer than the width is left whole.
    const size_t shown = CodePoints(text);
    const size_t pad = static_cast<size_t>(width) > shown ? static_cast<size_t>(width) - shown : 0;
    if (!leftAlign) {
      out.append(pad, ' ');
    }
    out += text;
    if (leftAlign) {
      out.append(pad, ' ');
    }
  }
  return out;
}

std::string Format(std::string_view format, const std::vector<std::any>& args) {
  return Format(Culture::Current(), format, args);
}

std::string FormatNumber(double value, std::string_view spec, const Culture& culture) {
  return FormatValue(std::any(value), spec, culture);
}

std::string FormatNumber(float value, std::string_view spec, const Culture& culture) {
  // Wrapping the value as a float keeps its kind, so it gets the float digit limits instead of
  // those of a double.
  return FormatValue(std::any(value), spec, culture);
}

std::string ToShortestString(double value, const Culture& culture) {
  return FormatValue(std::any(value), {}, culture);
}

std::string ToShortestString(float value, const Culture& culture) {
  return FormatValue(std::any(value), {}, culture);
}

double RoundHalfToEven(double value, int decimals) {
  // The range check also guards the index into the table of powers.
  if (decimals < 0 || decimals > 15) {
    throw ArgumentError(
        "Rounding digits must be between 0 and 15, inclusive. (Parameter 'digits')");
  }
  // Doubles of this size have no fraction bits left, so there is nothing to round; NaN and
  // infinity pass through too.
  if (!std::isfinite(value) || std::fabs(value) >= 1e16) {
    return value;
  }
  static constexpr std::array<double, 16> kPowers = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double power = kPowers[static_cast<size_t>(decimals)];
  const double scaled = value * power;
  // Using floor keeps `rest` in 0 to 1 for negative values as well. 2.5 gives 2 with rest 0.5 and
  // stays at the even 2; -2.5 gives -3 with rest 0.5, which is odd, and moves up to -2.
  double whole = std::floor(scaled);
  const double rest = scaled - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0)) {
    whole += 1;
  }
  return whole / power;
}

} // namespace engine
