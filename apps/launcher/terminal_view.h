#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/launcher/screen_reader.h"

namespace launcher_app {

/// The launcher's terminal view of the screen. Drawn, it redraws the whole view in place (with
/// terminal control sequences) whenever something visible changes: the labels, the progress bar,
/// the dialog with its keys, and the latest log lines. Plain, it prints one line for each label
/// that shows a new text (or shows again), one for each dialog that opens and one for each log
/// line, for logs and scripts. Main thread only.
class TerminalView {
public:
  /// The log lines that the drawn view keeps on screen.
  static constexpr std::size_t kLogLines = 6;
  /// The width of the drawn progress bar, in characters.
  static constexpr int kBarWidth = 40;

  /// A view writing to `out` (which must outlive it), drawn unless `plain`, under `title`.
  TerminalView(std::ostream& out, bool plain, std::string title);
  /// Leaves a drawn view with the cursor shown, below the view.
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  /// Shows `screen`: draws it when it differs from what is on the terminal, or prints its changes.
  void Show(const Screen& screen);
  /// Adds a log line (a line of the app's system log, or the launcher's own note): printed at
  /// once when plain, drawn with the next `Show` otherwise.
  void AddLog(const std::string& line);

  /// `text` on one line: line breaks become blanks.
  [[nodiscard]] static std::string OneLine(const std::string& text);
  /// The drawn view of `screen` with `log` below it, one text per line, without control
  /// sequences.
  [[nodiscard]] static std::vector<std::string>
  Compose(const std::string& title, const Screen& screen, const std::deque<std::string>& log);

private:
  void ShowPlain(const Screen& screen);
  void Draw();

  std::ostream& out_;
  bool plain_;
  std::string title_;
  // Drawn: what is on the terminal and what should be.
  Screen screen_;
  std::deque<std::string> log_;
  std::vector<std::string> drawn_;
  bool started_ = false;
  // Plain: the labels and the dialog printed last.
  std::vector<LabelView> printed_;
  std::optional<DialogView> printedDialog_;
};

} // namespace launcher_app
