/*
 * Checks what the terminal view writes to a stream. In plain mode it prints a line only for news:
 * a label's new text, a dialog that opens, or a log line. In drawn mode it repaints the frame in
 * place when the screen or the log has changed. Compose is checked on its own, as the list of
 * lines that make up a frame. Most tests show a series of screens to one view, because its output
 * depends on what it showed before.
 */
#include "apps/launcher/terminal_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "engine/ui/text_label.h"

namespace {

using launcher_app::DialogView;
using launcher_app::Screen;
using launcher_app::TerminalView;
using testing::ElementsAre;
using testing::HasSubstr;

// The view tells labels apart by identity, so each stands for one real label.
struct Labels {
  std::shared_ptr<engine::ui::TextLabel> a = std::make_shared<engine::ui::TextLabel>();
  std::shared_ptr<engine::ui::TextLabel> b = std::make_shared<engine::ui::TextLabel>();
};

// What a plain view printed since the last call.
std::string Take(std::ostringstream& out) {
  std::string text = out.str();
  // Emptying the stream makes the next call return only what was printed after this one.
  out.str("");
  return text;
}

TEST(TerminalViewTest, PlainPrintsEachLabelWhenItShowsANewText) {
  Labels l;
  std::ostringstream out;
  TerminalView view(out, true, "t");

  view.Show(Screen{{{l.a, "one"}}, 0.5f, std::nullopt});
  EXPECT_EQ(Take(out), "one\n");
  view.Show(Screen{{{l.a, "one"}}, 0.7f, std::nullopt});
  EXPECT_EQ(Take(out), "") << "same text, and the bar is not printed";
  view.Show(Screen{{{l.a, "two"}, {l.b, "two"}}, std::nullopt, std::nullopt});
  EXPECT_EQ(Take(out), "two\ntwo\n") << "another label with the same text is a change too";
  // Leaving label a out makes the view forget its text; without this frame the next one would
  // print nothing.
  view.Show(Screen{{{l.b, "two"}}, std::nullopt, std::nullopt});
  EXPECT_EQ(Take(out), "");
  view.Show(Screen{{{l.a, "two"}, {l.b, "two"}}, std::nullopt, std::nullopt});
  EXPECT_EQ(Take(out), "two\n") << "a label that shows again is printed again";
  // The line feed inside a label becomes a space, so one change stays one line of output.
  view.Show(Screen{{{l.a, "first line\nsecond line"}}, std::nullopt, std::nullopt});
  EXPECT_EQ(Take(out), "first line second line\n");
}

TEST(TerminalViewTest, PlainPrintsADialogWhenItOpensAndLogLinesAsTheyCome) {
  std::ostringstream out;
  TerminalView view(out, true, "t");
  view.Show(Screen{{}, std::nullopt, DialogView{"Download 2MB?", true}});
  // The same dialog is still open, so it is not printed again.
  view.Show(Screen{{}, std::nullopt, DialogView{"Download 2MB?", true}});
  view.AddLog("I/Game: hello");
  view.Show(Screen{});
  view.Show(Screen{{}, std::nullopt, DialogView{"Found it\nconfirm?", false}});
  EXPECT_EQ(Take(out), "[dialog] Download 2MB?  (Enter = OK, Esc = cancel)\n"
                       "I/Game: hello\n"
                       "[dialog] Found it confirm?  (Enter = OK)\n");
}

TEST(TerminalViewTest, ComposeShowsLabelsBarDialogAndLog) {
  Labels l;
  Screen screen{{{l.a, "Downloading: 50.00% (1/2)"}}, 0.5f, DialogView{"Need 1MB", true}};
  auto lines = TerminalView::Compose("launcher - app", screen, {"I/Game: hi"});
  // The bar has 40 cells, so a progress of 0.5 fills 20 of them.
  const std::string bar = "  [" + std::string(20, '#') + std::string(20, '-') + "] 50%";
  EXPECT_THAT(lines, testing::Contains(" launcher - app"));
  EXPECT_THAT(lines, testing::Contains("  Downloading: 50.00% (1/2)"));
  EXPECT_THAT(lines, testing::Contains(bar));
  // The box is as wide as its longest row: the buttons take 28 characters, so the question's 8 are
  // padded with 20 spaces.
  EXPECT_THAT(lines, testing::Contains("  | Need 1MB                     |"));
  EXPECT_THAT(lines, testing::Contains("  | [Enter] OK      [Esc] Cancel |"));
  EXPECT_THAT(lines, testing::Contains("  I/Game: hi"));

  Screen noCancel{{}, std::nullopt, DialogView{"Go", false}};
  auto box = TerminalView::Compose("t", noCancel, {});
  EXPECT_THAT(box, testing::Contains("  | [Enter] OK |"));
  // Without a progress value there is no bar, and so no percent sign.
  EXPECT_THAT(box, testing::Not(testing::Contains(HasSubstr("%"))));
}

TEST(TerminalViewTest, DrawnViewRedrawsInPlaceOnlyWhenSomethingChanges) {
  Labels l;
  std::ostringstream out;
  {
    // The view lives in an inner block so that its destructor has run before the last check.
    TerminalView view(out, false, "t");
    view.Show(Screen{{{l.a, "one"}}, std::nullopt, std::nullopt});
    const std::string first = Take(out);
    EXPECT_THAT(first, HasSubstr("\x1b[2J")) << "the first frame clears the terminal";
    EXPECT_THAT(first, HasSubstr("  one\x1b[K\n"));
    view.Show(Screen{{{l.a, "one"}}, std::nullopt, std::nullopt});
    EXPECT_EQ(Take(out), "");
    view.Show(Screen{{{l.a, "two"}}, std::nullopt, std::nullopt});
    const std::string second = Take(out);
    // This sequence moves the cursor to the top left, so the new frame is written over the old
    // one. The \x1b[K after each text clears the rest of that line, where a longer old text could
    // remain.
    EXPECT_THAT(second, HasSubstr("\x1b[H"));
    EXPECT_THAT(second, testing::Not(HasSubstr("\x1b[2J")));
    EXPECT_THAT(second, HasSubstr("  two\x1b[K\n"));
    view.AddLog("I/Game: hi");
    EXPECT_EQ(Take(out), "") << "log lines wait for the next frame";
    // With the line added above, eleven log lines are waiting; the next frame shows the latest
    // six, 4 to 9.
    for (int i = 0; i < 10; ++i) {
      view.AddLog("line " + std::to_string(i));
    }
    view.Show(Screen{{{l.a, "two"}}, std::nullopt, std::nullopt});
    const std::string last = Take(out);
    EXPECT_EQ(last.find("\x1b[H"), last.rfind("\x1b[H")) << "one redraw";
    EXPECT_THAT(last, testing::Not(HasSubstr("I/Game: hi")));
    EXPECT_THAT(last, testing::Not(HasSubstr("line 3\x1b")));
    EXPECT_THAT(last, HasSubstr("  line 4\x1b[K\n")) << "the latest lines stay";
    EXPECT_THAT(last, HasSubstr("  line 9\x1b[K\n"));
  }
  EXPECT_EQ(Take(out), "\x1b[?25h") << "the cursor comes back";
}

} // namespace
