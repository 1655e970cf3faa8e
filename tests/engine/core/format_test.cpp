/*
 * Checks composite text formatting: numbered items with width and format, standard and custom
 * number formats, culture-dependent separators and shortest number texts. Most tests name their
 * culture explicitly. One switches the process-wide current culture and restores it before its
 * last check, which expects a decimal point and so relies on the earlier culture writing one, as
 * en-US does.
 */
#include "engine/core/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "engine/core/errors.h"

namespace engine {
namespace {

// One call and its result. The arguments are held as std::any because the cases mix types, and an
// empty culture name selects the invariant culture.
struct FormatCase {
  const char* culture;
  const char* format;
  std::vector<std::any> args;
  const char* expected;
};

// The same number can round differently by format. The double nearest 2.675 lies slightly below
// it, so F2, which sees the exact value, gives 2.67; the custom format 0.00 sees only 15 digits, a
// true tie, and gives 2.68. Ties go away from zero, so 0.125 becomes 0.13.
TEST(FormatTest, FillsItemsLikeTheCompositeFormat) {
  // A width is a minimum: {0,5} pads 42 on the left, {0,-5} on the right, and "long" in width 2 is
  // not cut. An empty any, an empty optional and nullptr all produce empty text.
  const std::vector<FormatCase> cases = {
      // Items, order, escapes, alignment.
      {"", "plain", {}, "plain"},
      {"", "{1} before {0}", {1, 2}, "2 before 1"},
      {"", "{0}{0}", {7}, "77"},
      {"", "{{0}} {{{0}}}", {5}, "{0} {5}"},
      {"", "[{0,5}|{0,-5}|{1,6:F2}]", {42, 3.14159}, "[   42|42   |  3.14]"},
      {"", "[{0 , 3 }]", {1}, "[  1]"},
      {"", "[{0,2}]", {"long"}, "[long]"},
      // Argument types.
      {"",
       "{0} {1} {2} {3} {4}",
       {true, false, std::string("s"), "c-string", 'c'},
       "True False s c-string c"},
      {"", "[{0}][{1}][{2}]", {std::any(), std::optional<std::string>(), nullptr}, "[][][]"},
      {"",
       "{0} {1} {2} {3}",
       {std::int8_t{-8}, std::uint8_t{200}, -5LL, 18446744073709551615ULL},
       "-8 200 -5 18446744073709551615"},
      // Default texts of floating-point numbers: the shortest round trip.
      {"", "{0} {1} {2} {3}", {1.5, 2.0, 0.1, 1.0 / 3}, "1.5 2 0.1 0.3333333333333333"},
      {"",
       "{0} {1} {2} {3} {4}",
       {1e15, 123456789012345.0, 1e-5, 0.0001, -0.0},
       "1E+15 123456789012345 1E-05 0.0001 -0"},
      {"", "{0} {1} {2}", {0.1f, 1e7f, 16777216.0f}, "0.1 1E+07 16777216"},
      {"",
       "{0} {1} {2}",
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()},
       "Infinity -Infinity NaN"},
      // Fixed and number formats round the exact value half away from zero.
      {"",
       "{0:F2} {1:F2} {2:F0} {3:F0} {4:F}",
       {2.675, 0.125, 0.5, 2.5, 1.0},
       "2.67 0.13 1 3 1.00"},
      {"", "{0:F2} {1:F1} {2:F3}", {60.0f, -0.04, 7}, "60.00 -0.0 7.000"},
      {"",
       "{0:N2} {1:N0} {2:N1}",
       {1234567.891, -1234567, 999.95},
       "1,234,567.89 -1,234,567 1,000.0"},
      {"", "{0:D5} {1:D} {2:X} {3:x4} {4:X}", {-42, 7, 255, 255, -1}, "-00042 7 FF 00ff FFFFFFFF"},
      {"",
       "{0:E} {1:E2} {2:G3} {3:G} {4:R}",
       {12345.678, 0.0, 12345, 2.5, 0.1},
       "1.234568E+004 0.00E+000 1.23E+04 2.5 0.1"},
      {"", "{0:P} {1:P1}", {0.5, 0.1234}, "50.00 % 12.3 %"},
      // Custom formats see a double's first 15 significant digits.
      {"",
       "{0:0.00} {1:0.00} {2:0.##} {3:0.##} {4:0}",
       {2.675, 1.5, 1.5, 2.0, 2.5},
       "2.68 1.50 1.5 2 3"},
      {"",
       "{0:0.00} {1:0.00} {2:00.0} {3:#.##} {4:0.0}",
       {0.005, -0.001, 3.14, 0.0, -0.5},
       "0.01 0.00 03.1  -0.5"},
      {"",
       "{0:#,##0.00} {1:#,#} {2:0,,} {3:0%} {4:0,000}",
       {1234567.5, 1234567, 1234567890, 0.256, 5},
       "1,234,567.50 1,234,567 1235 26% 0,005"},
      {"", "{0:00.00E+0} {1:0.0E0} {2:0e-00}", {12345.678, 0.00012, 5}, "12.35E+3 1.2E-4 5e00"},
      {"",
       "{0:0.0;(0.0);zero} {1:0.0;(0.0);zero} {2:0.0;(0.0);zero}",
       {1.25, -1.25, 0.01},
       "1.3 (1.3) zero"},
      {"", "{0:'#'0\"!\"} {1:\\#0} {2:0 'units'}", {3, 4, 5}, "#3! #4 5 units"},
      // Cultures.
      {"de-DE",
       "{0:F2} {1:N2} {2} {3:0.00} {4:#,##0}",
       {1.5, 1234567.891, 1.5, 1.5, 1234567},
       "1,50 1.234.567,89 1,5 1,50 1.234.567"},
      {"en-US", "{0:F2} {1:N2} {2:P0}", {1.5, 1234.5, 0.5}, "1.50 1,234.50 50%"},
      {"hi-IN", "{0:N0} {1:#,##0}", {123456789, 123456789}, "12,34,56,789 12,34,56,789"},
  };
  // In custom formats a section is settled after rounding: 0.01 under "0.0;(0.0);zero" rounds to
  // zero and takes the third section. Likewise -0.001 under "0.00" loses its sign, while the
  // standard F1 keeps it for -0.04.
  for (const FormatCase& c : cases) {
    EXPECT_EQ(Format(Culture::Get(c.culture), c.format, c.args), c.expected)
        << "culture '" << c.culture << "', format " << c.format;
  }
}

TEST(FormatTest, RejectsMalformedItems) {
  // There is a single argument, the double 1.5. That makes {1} out of range, and D and X fail
  // because they need an integer; the others are broken syntax, an unknown letter or an excessive
  // precision.
  const char* const bad[] = {"{",     "}",     "a } b", "{0",          "{1}",   "{a}",
                             "{-1}",  "{ 0}",  "{0,}",  "{0,x}",       "{0:F2", "{0:{}}",
                             "{0:D}", "{0:X}", "{0:Q}", "{0:F1000000}"};
  for (const char* format : bad) {
    EXPECT_THROW((void)Format(Culture::Invariant(), format, {std::any(1.5)}), FormatError)
        << format;
  }
}

TEST(FormatTest, UsesTheCurrentCultureByDefault) {
  const std::string before = Culture::Current().Name();
  Culture::SetCurrent("de-DE");
  EXPECT_EQ(Format("FPS: {0:F2} ", 59.999f), "FPS: 60,00 ");
  EXPECT_EQ(ToShortestString(1.5), "1,5");
  EXPECT_EQ(FormatNumber(0.5, "0.0"), "0,5");
  // A failed EXPECT does not leave the test, so this restore still runs and later tests see the
  // earlier culture.
  Culture::SetCurrent(before);
  EXPECT_EQ(Format("Downloading: {0:F2}%", 50.0), "Downloading: 50.00%");
}

TEST(FormatTest, VariadicFormMatchesTheListForm) {
  const Culture& c = Culture::Invariant();
  // 0.25 is stored exactly, so F1 meets a real tie and rounds away from zero to 0.3.
  EXPECT_EQ(Format(c, "{0}/{1}:{2:F1}", 3, std::string("x"), 0.25), "3/x:0.3");
  EXPECT_EQ(FormatNumber(5, "D3", c), "005");
  EXPECT_EQ(FormatNumber(std::uint16_t{65535}, "X", c), "FFFF");
  EXPECT_EQ(FormatValue(std::any(2.5f), "F1", c), "2.5");
}

// Size texts: scale, round half to even, shortest text.
TEST(FormatTest, RoundHalfToEvenAndShortestText) {
  struct Case {
    double value;
    int decimals;
    const char* invariant;
    const char* german;
  };
  // Scaling comes first: 1.125 becomes 112.5, a tie that goes to the even 112, hence 1.12. 1.005
  // scales to just under 100.5 and so becomes 1, and the shortest text drops the zeros.
  const Case cases[] = {
      {1.125, 2, "1.12", "1,12"},    {1.5, 0, "2", "2"}, {2.5, 0, "2", "2"},
      {1.5, 2, "1.5", "1,5"},        {2.0, 2, "2", "2"}, {1023.0, 0, "1023", "1023"},
      {1023.999, 0, "1024", "1024"}, {0.0, 2, "0", "0"}, {1.005, 2, "1", "1"},
  };
  for (const Case& c : cases) {
    const double rounded = RoundHalfToEven(c.value, c.decimals);
    EXPECT_EQ(ToShortestString(rounded, Culture::Invariant()), c.invariant) << c.value;
    EXPECT_EQ(ToShortestString(rounded, Culture::Get("de-DE")), c.german) << c.value;
  }
  // Digit counts of -1 and 16 are refused with an error, not clamped.
  EXPECT_THROW((void)RoundHalfToEven(1.0, -1), ArgumentError);
  EXPECT_THROW((void)RoundHalfToEven(1.0, 16), ArgumentError);
}

} // namespace
} // namespace engine
