/*
 * Checks the language data behind Culture: names, number separators, casing, and the process-wide
 * current culture. Cultures are either built directly from a name or fetched by reference through
 * Culture::Get. The current culture is shared state, so the test that switches it puts the earlier
 * one back by name, and the check of the default culture depends on that.
 */
#include "engine/core/culture.h"

#include <gtest/gtest.h>

#include "engine/core/errors.h"

namespace engine {
namespace {

TEST(CultureTest, NamesAndNumberSymbols) {
  struct Case {
    const char* requested;
    const char* name;
    const char* englishName;
    const char* decimal;
    const char* group;
  };
  // Requested names are normalised: "en_us" becomes "en-US", with a hyphen and an upper-case
  // region. The empty name is valid and selects the invariant culture.
  const Case cases[] = {
      {"zh-TW", "zh-TW", "Chinese (Taiwan)", ".", ","},
      {"en-US", "en-US", "English (United States)", ".", ","},
      {"en_us", "en-US", "English (United States)", ".", ","},
      {"de-DE", "de-DE", "German (Germany)", ",", "."},
      {"tr-TR", "tr-TR", "Turkish (Turkey)", ",", "."},
      {"", "", "Invariant Language (Invariant Country)", ".", ","},
  };
  for (const Case& c : cases) {
    const Culture culture(c.requested);
    EXPECT_EQ(culture.Name(), c.name) << c.requested;
    EXPECT_EQ(culture.EnglishName(), c.englishName) << c.requested;
    EXPECT_EQ(culture.DisplayName(), c.englishName) << c.requested;
    EXPECT_EQ(culture.DecimalSeparator(), c.decimal) << c.requested;
    EXPECT_EQ(culture.GroupSeparator(), c.group) << c.requested;
  }
  EXPECT_EQ(Culture("zh-TW").NativeName(), "中文（台灣）");
  EXPECT_TRUE(Culture::Invariant().IsInvariant());
  EXPECT_FALSE(Culture("en-US").IsInvariant());
}

TEST(CultureTest, CasingFollowsTheCulture) {
  struct Case {
    const char* culture;
    const char* text;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"tr-TR", "TITLE", "tıtle", "TITLE"},           {"tr-TR", "İstanbul", "istanbul", "İSTANBUL"},
      {"tr-TR", "title", "title", "TİTLE"},           {"en-US", "TITLE", "title", "TITLE"},
      {"", "UiRoot/ÄÖÜ", "uiroot/äöü", "UIROOT/ÄÖÜ"},
  };
  for (const Case& c : cases) {
    const Culture& culture = Culture::Get(c.culture);
    EXPECT_EQ(culture.ToLower(c.text), c.lower) << c.culture << " " << c.text;
    EXPECT_EQ(culture.ToUpper(c.text), c.upper) << c.culture << " " << c.text;
  }
}

TEST(CultureTest, CurrentCultureCanBeSetByName) {
  const std::string before = Culture::Current().Name();
  const Culture& held = Culture::Current();
  Culture::SetCurrent("tr-TR");
  EXPECT_EQ(Culture::Current().Name(), "tr-TR");
  EXPECT_EQ(Culture::Current().ToLower("I"), "ı");
  EXPECT_EQ(held.Name(), before) << "a reference to the earlier culture stays valid";

  // The first name has the usual shape but names no known culture, the second is malformed; both
  // must be refused before the current culture is replaced.
  EXPECT_THROW(Culture::SetCurrent("xx-YY"), ArgumentError);
  EXPECT_THROW(Culture::SetCurrent("not a culture"), ArgumentError);
  EXPECT_EQ(Culture::Current().Name(), "tr-TR") << "a failed SetCurrent changes nothing";

  Culture::SetCurrent("");
  EXPECT_TRUE(Culture::Current().IsInvariant());
  Culture::SetCurrent(before);
}

TEST(CultureTest, DefaultIsEnglishUnitedStates) {
  // Every test leaves the current culture as it found it, so this sees the start state.
  EXPECT_EQ(Culture::Current().Name(), "en-US");
}

} // namespace
} // namespace engine
