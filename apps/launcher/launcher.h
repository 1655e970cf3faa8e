#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "apps/launcher/key_decoder.h"
#include "apps/launcher/launch_options.h"
#include "apps/launcher/screen_reader.h"
#include "apps/launcher/terminal_input.h"
#include "apps/launcher/terminal_view.h"
#include "engine/core/player.h"

namespace launcher_app {

/// One launch of an app folder on a player: readies the process (folders, settings), hosts the
/// app (the native message pump and the simulated native SDK), loads the start scene, and each
/// frame reads the screen into the terminal view and turns key presses (or --yes) into the
/// dialog's answers. The app's system-log lines go to the view. Main thread only; the player
/// must outlive the launcher.
class Launcher {
public:
  /// The system-log tag of the launcher's own notes.
  static constexpr const char* kLogTag = "launcher";
  /// Frames per second of the real-time loop.
  static constexpr double kFramesPerSecond = 60.0;

  /// Readies a launch of `options` on `player`, its view writing to `out` (which must outlive
  /// the launcher). Errors as for `PrepareApp`.
  Launcher(engine::Player& player, LaunchOptions options, std::ostream& out);
  /// Stops reading the screen and the system log.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  /// Loads the app's start scene, whose activator starts the launch, and shows the first screen.
  /// FileNotFoundError, IOError or FormatError from the scene load.
  void Start();
  /// Reads keys from `input` in every frame (null: no keys); `input` must outlive the launcher.
  /// Keys from a terminal count at any time, keys from elsewhere (a pipe) are read only while a
  /// dialog is open, so that answers written ahead wait for their dialog.
  void SetInput(TerminalInput* input) { input_ = input; }
  /// Handles `key` as a press on the terminal: Enter presses the open dialog's OK, Escape its
  /// cancel. Answers whether a dialog button took it.
  bool Press(Key key);
  /// Reads the scene into the view and answers a newly opened dialog when --yes is set; the
  /// frame hook calls it at the start of every frame.
  void Refresh();
  /// The screen as the last refresh read it.
  [[nodiscard]] const Screen& LastScreen() const { return screen_; }

  /// Runs frames in real time until the app quits (answers 0) or the timeout passes (answers 1);
  /// the view is refreshed once more at the end.
  int Run();

private:
  void DrainSystemLog();

  engine::Player& player_;
  LaunchOptions options_;
  TerminalView view_;
  TerminalInput* input_ = nullptr;
  int hook_ = 0;
  int textObserver_ = 0;
  Screen screen_;
  bool dialogOpen_ = false;

  // The system log may be written from any thread; its lines wait here for the frame hook.
  struct LogQueue {
    std::mutex mutex;
    std::deque<std::string> lines;
  };
  std::shared_ptr<LogQueue> logQueue_ = std::make_shared<LogQueue>();
};

} // namespace launcher_app
