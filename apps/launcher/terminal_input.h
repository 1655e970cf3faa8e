#pragma once

#include <termios.h>

#include <vector>

#include "apps/launcher/key_decoder.h"

namespace launcher_app {

/// Key presses from a file descriptor, read without blocking the frame loop. On a terminal it
/// switches to raw mode (no line editing, no echo; Ctrl-C still interrupts) for its lifetime and
/// restores the terminal's settings when destroyed. Main thread only.
class TerminalInput {
public:
  /// Reads from `fd` (standard input by default); raw mode when `fd` is a terminal.
  explicit TerminalInput(int fd = 0);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  /// Whether the descriptor is a terminal (then keys count at any time, not only for a dialog).
  [[nodiscard]] bool IsTerminal() const { return terminal_; }
  /// Whether the descriptor reached its end or failed; `Poll` then answers nothing.
  [[nodiscard]] bool Closed() const { return closed_; }
  /// The keys that arrived since the last call; never waits.
  [[nodiscard]] std::vector<Key> Poll();

private:
  int fd_;
  bool terminal_ = false;
  bool raw_ = false;
  bool closed_ = false;
  termios saved_{};
  KeyDecoder decoder_;
};

} // namespace launcher_app
