/*
 * Checks the label's own number formatting, its refusal of bad formats and its notices of text
 * changes. SetText fills the placeholders from a list of doubles and stores the result as the
 * text, which the tests read back or collect through an observer.
 */
#include "engine/ui/text_label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/culture.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"

namespace {

using engine::ui::TextLabel;

class TextLabelTest : public ::testing::Test {
protected:
  // Must stay above `label`: members are initialized in order, and the label's object needs a
  // player.
  engine::Player player;
  std::shared_ptr<TextLabel> label = engine::SceneObject::Create("L")->AddComponent<TextLabel>();
};

TEST_F(TextLabelTest, FormatsNumbersItselfWhateverTheCulture) {
  struct Case {
    const char* format;
    std::initializer_list<double> args;
    const char* expected;
  };
  // Halves round away from zero as the decimal is written: 2.675 gives 2.68 although its double
  // lies slightly below. Zeros before the point set a minimum width, so 3.14 gives 03.1, and a
  // bare digit as in {0:2} is the number of decimals.
  const Case cases[] = {
      {"Downloading: {0:0.00}% ({1}/{2})", {50.0, 3, 10}, "Downloading: 50.00% (3/10)"},
      {"{0:0.00}", {0.125}, "0.13"},
      {"{0:0.00}", {2.675}, "2.68"},
      {"{0:0.00}", {99.994}, "99.99"},
      {"{0:0.00}", {99.995}, "100.00"},
      {"{0:0.0}", {0.04}, "0.0"},
      {"{0}", {2.5}, "3"},
      {"{0:00.0}", {3.14}, "03.1"},
      {"{0:2}", {1.0 / 3}, "0.33"},
      {"{0:00}", {7.4}, "07"},
      {"{1} {0}", {1, 2}, "2 1"},
      {"{0:0.00}", {-1.005}, "-1.01"},
      {"no items", {}, "no items"},
  };
  engine::Culture::SetCurrent("de-DE"); // a comma culture must not matter
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    label->SetText(c.format, c.args);
    EXPECT_EQ(label->Text(), c.expected);
  }
  // Keeps later tests from running under the comma culture.
  engine::Culture::SetCurrent("en-US");
}

TEST_F(TextLabelTest, BadFormatsAreRefused) {
  label->Text("kept");
  // In turn: an unclosed brace, an index that is no number, an index beyond the one argument, and
  // an unsupported specifier. The old text survives them.
  for (const char* bad : {"{0", "{x}", "{1}", "{0:F2}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(label->SetText(bad, {1.0}), engine::ArgumentError);
  }
  EXPECT_EQ(label->Text(), "kept");
}

TEST_F(TextLabelTest, ObserversSeeEveryChangeAndOnlyChanges) {
  std::vector<std::string> seen;
  // The observer is registered on the class, not on this label, and is removed by its id.
  int id = engine::ui::TextLabel::AddTextObserver(
      [&seen](const engine::ui::TextLabel& l) { seen.push_back(l.Text()); });
  label->Text("a");
  label->Text("a"); // no change
  label->SetText("{0:0.00}", {1.5});
  engine::ui::TextLabel::RemoveTextObserver(id);
  label->Text("b");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "1.50"}));
}

} // namespace
