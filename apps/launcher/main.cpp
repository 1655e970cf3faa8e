// launcher: runs an app folder's start scene in real time with a terminal view of the screen.

#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/launcher/launch_options.h"
#include "apps/launcher/launcher.h"
#include "apps/launcher/terminal_input.h"
#include "engine/core/application.h"
#include "engine/core/player.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;
constexpr int kInterruptStatus = 130;

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int) {
  interrupted = 1;
  engine::Application::Quit();
}

} // namespace

int main(int argc, char** argv) {
  launcher_app::LaunchOptions options;
  try {
    options = launcher_app::ParseLaunchOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const launcher_app::UsageError& e) {
    std::cerr << "launcher: " << e.what() << "\n" << launcher_app::UsageText();
    return kUsageStatus;
  }
  if (options.help) {
    std::cout << launcher_app::UsageText();
    return 0;
  }
  // Drawing needs a terminal; into a file or a pipe the view prints lines.
  if (isatty(STDOUT_FILENO) != 1) {
    options.plain = true;
  }

  int status = 0;
  try {
    engine::Player player;
    launcher_app::TerminalInput input(STDIN_FILENO);
    launcher_app::Launcher launcher(player, options, std::cout);
    launcher.SetInput(&input);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // The loop forgets quit requests made before it starts, so an interrupt is also turned into
    // a quit at the start of every frame.
    player.AddFrameHook([] {
      if (interrupted) {
        engine::Application::Quit();
      }
    });
    launcher.Start();
    status = launcher.Run();
  } catch (const std::exception& e) {
    std::cerr << "launcher: error: " << e.what() << "\n";
    return kFailureStatus;
  }
  if (interrupted) {
    std::cerr << "launcher: interrupted\n";
    return kInterruptStatus;
  }
  if (status != 0) {
    std::cerr << "launcher: the app did not quit within " << options.timeout << " s\n";
    return kFailureStatus;
  }
  return 0;
}
