#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/ui/text_label.h"

class Scheduler;

/// The sample game's entry component, on the entry object that the launcher instantiates from
/// the package. It takes over from the update screen, shows that the game runs, counts down on
/// the foundation's scheduler and, when the time is up, raises its quit event on the foundation's
/// event bus, whose listener quits the app.
class SampleGame : public engine::Behaviour {
public:
  /// The event that ends the game; raised on `AOTEventMgr` without argument.
  static constexpr const char* kQuitEvent = "SampleGameQuit";
  /// The text of the status label while the game runs.
  static constexpr const char* kRunningText = "Sample game running";
  /// The package location of the welcome text.
  static constexpr const char* kWelcomeLocation = "Assets/GameData/Welcome.txt";
  /// The Android system-log tag of the game's own messages.
  static constexpr const char* kLogTag = "SampleGame";

  /// Shows `kRunningText`; set in the entry object.
  std::shared_ptr<engine::ui::TextLabel> statusLabel;
  /// Shows the welcome text of the package; set in the entry object, may be missing.
  std::shared_ptr<engine::ui::TextLabel> welcomeLabel;
  /// Shows the seconds left; set in the entry object, may be missing.
  std::shared_ptr<engine::ui::TextLabel> countdownLabel;
  /// Shows the user id of the SDK login; set in the entry object, may be missing.
  std::shared_ptr<engine::ui::TextLabel> accountLabel;
  /// Seconds of game time from the start of the session to the quit.
  float runSeconds = 2.0f;

  /// The seconds the countdown still shows (whole seconds, rounded up).
  [[nodiscard]] std::int32_t SecondsLeft() const { return secondsLeft_; }

protected:
  void Start() override;
  void OnDestroy() override;

private:
  void BeginSession();
  // Starts the native SDK and logs in; the reply shows the user id.
  void LogIn();
  void ShowAccount(const std::string& text);
  void OnCountdownTick();
  void OnQuitEvent();
  void ShowCountdown();
  void ShowWelcome();

  std::shared_ptr<Scheduler> countdown_;
  std::int32_t secondsLeft_ = 0;
  bool listening_ = false;
};
