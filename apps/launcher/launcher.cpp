#include "apps/launcher/launcher.h"

#include <utility>
#include <vector>

#include "Assets/Scripts/SDK/SimulatedNativeSdk.h"
#include "apps/launcher/app_setup.h"
#include "engine/android/message_pump.h"
#include "engine/android/runtime.h"
#include "engine/content/scene_loader.h"
#include "engine/core/logger.h"
#include "engine/core/scene_object.h"
#include "engine/ui/text_label.h"

namespace launcher_app {

namespace {

std::string Title(const LaunchOptions& options) {
  return "launcher - " + options.app;
}
std::string LogLine(const engine::android::LogRecord& record) {
  return std::string(1, engine::android::PriorityLetter(record.priority)) + "/" + record.tag +
         ": " + record.message;
}

} // namespace

Launcher::Launcher(engine::Player& player, LaunchOptions options, std::ostream& out)
    : player_(player), options_(std::move(options)), view_(out, options_.plain, Title(options_)) {
  PrepareApp(options_);
  std::weak_ptr<LogQueue> queue = logQueue_;
  engine::android::Runtime::SetSystemLogSink([queue](const engine::android::LogRecord& record) {
    if (auto q = queue.lock()) {
      std::lock_guard lock(q->mutex);
      q->lines.push_back(LogLine(record));
    }
  });
}

Launcher::~Launcher() {
  if (hook_ != 0) {
    player_.RemoveFrameHook(hook_);
  }
  if (textObserver_ != 0) {
    engine::ui::TextLabel::RemoveTextObserver(textObserver_);
  }
  engine::android::Runtime::SetSystemLogSink(nullptr);
}

void Launcher::Start() {
  // The launcher plays the Android app around the engine: it delivers the native layer's
  // messages and answers the SDK's calls on the main activity.
  engine::android::MessagePump::Install(player_);
  InstallSimulatedNativeSdk();
  if (hook_ == 0) {
    hook_ = player_.AddFrameHook([this] { Refresh(); });
  }
  if (options_.plain && textObserver_ == 0) {
    // A label can change and be hidden within one frame (the last progress text before the game
    // takes over): the plain view prints each change of a visible label as it happens.
    textObserver_ = engine::ui::TextLabel::AddTextObserver([this](const engine::ui::TextLabel& l) {
      if (auto owner = l.Owner(); owner && owner->ActiveInHierarchy()) {
        screen_ = ReadScreen();
        view_.Show(screen_);
      }
    });
  }
  static_cast<void>(engine::content::LoadScene(StartScenePath(options_.app)));
  if (options_.log) {
    // The start-up switched the log off as the scene came up; the game code could switch it on
    // again just so.
    engine::Logger::Enabled(true);
  }
  Refresh();
}

bool Launcher::Press(Key key) {
  const bool ok = key == Key::Enter;
  if (!AnswerDialog(ok)) {
    return false;
  }
  if (options_.plain) {
    view_.AddLog(ok ? "[answer] OK" : "[answer] cancel");
  }
  return true;
}

void Launcher::Refresh() {
  DrainSystemLog();
  screen_ = ReadScreen();
  view_.Show(screen_);
  const bool opened = screen_.dialog && !dialogOpen_;
  dialogOpen_ = screen_.dialog.has_value();
  if (opened && options_.yes) {
    static_cast<void>(Press(Key::Enter));
    return;
  }
  if (input_ && (input_->IsTerminal() || dialogOpen_)) {
    for (Key key : input_->Poll()) {
      // Keys only answer a dialog; without one they are dropped.
      static_cast<void>(Press(key));
    }
  }
}

int Launcher::Run() {
  const int status = player_.Run(kFramesPerSecond, options_.timeout);
  Refresh();
  return status;
}

void Launcher::DrainSystemLog() {
  std::deque<std::string> lines;
  {
    std::lock_guard lock(logQueue_->mutex);
    lines.swap(logQueue_->lines);
  }
  for (const auto& line : lines) {
    view_.AddLog(line);
  }
}

} // namespace launcher_app
