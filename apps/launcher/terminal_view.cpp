/*
 * Shows screens on an output stream in one of two modes fixed at construction. Plain mode compares
 * each screen with the one before and prints a line for what is new or changed. Drawing mode
 * composes the whole picture as lines and writes it again only when they differ from those last
 * drawn. Log lines are printed at once in plain mode; in drawing mode they wait in a bounded list
 * for the next Show.
 */
#include "apps/launcher/terminal_view.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace launcher_app {

namespace {

constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kClearScreen = "\x1b[2J";
// Moving home and clearing only line ends and the rows below lets Draw write over the old picture
// without blanking the screen first.
constexpr const char* kHome = "\x1b[H";
constexpr const char* kClearLineEnd = "\x1b[K";
constexpr const char* kClearBelow = "\x1b[J";
constexpr const char* kRule =
    "------------------------------------------------------------------------";

bool SameLabel(const LabelView& a, const LabelView& b) {
  // Two weak pointers share an owner when neither orders before the other. This still tells labels
  // apart after they are destroyed, when lock() would give null for both.
  return !a.label.owner_before(b.label) && !b.label.owner_before(a.label);
}

// Characters, not bytes, so that a box drawn around UTF-8 text stays roughly square.
std::size_t Width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes have the top bits 10 and are not counted: "é" is the bytes C3 A9
    // and counts as one.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Empty lines inside the text are kept, a final line feed adds no extra line, and empty text
  // gives no lines.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

std::string Bar(float progress) {
  // The clamp keeps the filled count between 0 and the bar width; a negative count would turn into
  // a huge string length. A progress of 0.456 reads as 46%.
  const float p = std::clamp(progress, 0.0f, 1.0f);
  const int filled = static_cast<int>(std::lround(p * TerminalView::kBarWidth));
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(TerminalView::kBarWidth - filled), '-') + "] " +
         std::to_string(std::lround(p * 100)) + "%";
}

void AddBox(const DialogView& dialog, std::vector<std::string>& out) {
  std::vector<std::string> inner = Lines(dialog.question);
  inner.emplace_back();
  inner.push_back(dialog.canCancel ? "[Enter] OK      [Esc] Cancel" : "[Enter] OK");
  std::size_t width = 0;
  for (const auto& line : inner) {
    width = std::max(width, Width(line));
  }
  // The two extra dashes cover the blank on each side of the text. With the question "Quit?" and
  // only "[Enter] OK", the width is 10, the edge has 12 dashes and the question is padded with 5
  // blanks.
  const std::string edge = "  +" + std::string(width + 2, '-') + "+";
  out.push_back(edge);
  for (const auto& line : inner) {
    out.push_back("  | " + line + std::string(width - Width(line), ' ') + " |");
  }
  out.push_back(edge);
}

} // namespace

TerminalView::TerminalView(std::ostream& out, bool plain, std::string title)
    : out_(out), plain_(plain), title_(std::move(title)) {}

TerminalView::~TerminalView() {
  // Draw hides the cursor with its first frame, so a view that has drawn nothing, as in plain
  // mode, writes nothing here.
  if (started_) {
    out_ << kShowCursor << std::flush;
  }
}

std::string TerminalView::OneLine(const std::string& text) {
  std::string line = text;
  // Each line break character becomes one blank, so "\r\n" leaves two.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return line;
}

// The result depends only on the arguments, which lets Draw compare it with the last picture.
std::vector<std::string> TerminalView::Compose(const std::string& title, const Screen& screen,
                                               const std::deque<std::string>& log) {
  std::vector<std::string> out;
  out.push_back(" " + title);
  out.push_back(kRule);
  for (const auto& label : screen.labels) {
    for (const auto& line : Lines(label.text)) {
      out.push_back("  " + line);
    }
  }
  if (screen.progress) {
    out.push_back("  " + Bar(*screen.progress));
  }
  if (screen.dialog) {
    out.emplace_back();
    AddBox(*screen.dialog, out);
  }
  out.push_back(kRule);
  for (const auto& line : log) {
    out.push_back("  " + line);
  }
  if (!log.empty()) {
    out.push_back(kRule);
  }
  out.push_back(" Ctrl-C = stop");
  return out;
}

void TerminalView::Show(const Screen& screen) {
  if (plain_) {
    ShowPlain(screen);
    return;
  }
  screen_ = screen;
  Draw();
}

void TerminalView::AddLog(const std::string& line) {
  if (plain_) {
    out_ << OneLine(line) << std::endl;
    return;
  }
  // Drawn on the next `Show`, so that a frame's lines make one redraw.
  log_.push_back(OneLine(line));
  // Drops the oldest lines first.
  while (log_.size() > kLogLines) {
    log_.pop_front();
  }
}

void TerminalView::ShowPlain(const Screen& screen) {
  for (const auto& label : screen.labels) {
    auto before = std::find_if(printed_.begin(), printed_.end(),
                               [&label](const LabelView& p) { return SameLabel(p, label); });
    if (before == printed_.end() || before->text != label.text) {
      out_ << OneLine(label.text) << std::endl;
    }
  }
  // Labels missing from this screen are forgotten, so one that is hidden and later comes back is
  // printed again even with the same text.
  printed_ = screen.labels;
  if (screen.dialog && (!printedDialog_ || printedDialog_->question != screen.dialog->question)) {
    out_ << "[dialog] " << OneLine(screen.dialog->question)
         << (screen.dialog->canCancel ? "  (Enter = OK, Esc = cancel)" : "  (Enter = OK)")
         << std::endl;
  }
  // A screen without a dialog clears this, so the same question is announced again when it
  // reopens. A change of the cancel button alone prints nothing.
  printedDialog_ = screen.dialog;
}

void TerminalView::Draw() {
  auto lines = Compose(title_, screen_, log_);
  // Equal lines mean the terminal already shows this picture, so an idle screen costs no output.
  if (started_ && lines == drawn_) {
    return;
  }
  std::string frame;
  if (!started_) {
    frame += kHideCursor;
    frame += kClearScreen;
    started_ = true;
  }
  frame += kHome;
  for (const auto& line : lines) {
    frame += line;
    // Removes what a longer line of the previous picture left to the right.
    frame += kClearLineEnd;
    frame += '\n';
  }
  // Removes rows left over when the previous picture had more lines, for example after a dialog
  // closes.
  frame += kClearBelow;
  out_ << frame << std::flush;
  drawn_ = std::move(lines);
}

} // namespace launcher_app
