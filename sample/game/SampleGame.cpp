/*
 * Runs a short session: removes the update screen, shows status and welcome text, counts down and
 * quits. The countdown's completion does not quit directly but broadcasts kQuitEvent, which
 * OnQuitEvent answers, so Start adds the listener before the countdown begins. The SDK login runs
 * beside this and only changes the account label and the log. OnDestroy undoes what Start set up,
 * the listener and the scheduler.
 */
#include "sample/game/SampleGame.h"

#include <algorithm>
#include <cmath>

#include "Assets/Scripts/AOTScript/Framework/AOTEventMgr.h"
#include "Assets/Scripts/AOTScript/Framework/Scheduler.h"
#include "Assets/Scripts/SDK/NativeSDKMgr.h"
#include "Assets/Scripts/SDK/TarqSDK/TarqSDKData.h"
#include "engine/android/runtime.h"
#include "engine/assets/package_manager.h"
#include "engine/content/text_asset.h"
#include "engine/core/application.h"
#include "engine/core/format.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"

namespace {

// The update screen has done its work once the game runs; the game brings its own UI.
constexpr const char* kUpdateScreenName = "NewUIUpdate";

void Say(const std::string& message) {
  engine::android::Runtime::WriteSystemLog(engine::android::LogPriority::Info, SampleGame::kLogTag,
                                           message);
}

} // namespace

void SampleGame::Start() {
  engine::Destroy(engine::FindSceneObject(kUpdateScreenName));
  AOTEventMgr::AddListener(kQuitEvent, AOTEventMgr::Callback(this, &SampleGame::OnQuitEvent));
  listening_ = true;
  BeginSession();
  LogIn();
}

void SampleGame::LogIn() {
  // The replies come in later frames; the game may be gone by then.
  std::weak_ptr<SampleGame> weak = SharedAs<SampleGame>();
  NativeSDKMgr::Instance()->InitSDK([weak] {
    NativeSDKMgr::Instance()->Login(
        [weak](const std::shared_ptr<TarqSDK_LoginSuccessData>& data) {
          // The lock fails once the object is freed; IsLive also rules out a component that is
          // destroyed but still held somewhere.
          if (auto self = weak.lock(); self && engine::IsLive(self)) {
            self->ShowAccount("User id: " + (data ? data->userId.value_or("") : std::string()));
          }
        },
        [weak](const std::shared_ptr<TarqSDK_LoginErrorData>&) {
          if (auto self = weak.lock(); self && engine::IsLive(self)) {
            self->ShowAccount("Login failed");
          }
        });
  });
}

void SampleGame::ShowAccount(const std::string& text) {
  if (engine::IsLive(accountLabel)) {
    accountLabel->Text(text);
  }
  Say(text);
}

void SampleGame::BeginSession() {
  if (engine::IsLive(statusLabel)) {
    statusLabel->Text(kRunningText);
  }
  Say(kRunningText);
  ShowWelcome();

  // The label shows whole seconds left; each tick takes one off and the run's completion, at
  // `runSeconds`, raises the quit event.
  secondsLeft_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(runSeconds)));
  ShowCountdown();
  // With runSeconds 2.5 the label starts at 3, the delay is 0.5 s and two ticks of 1 s follow, 2.5
  // s in all. The lower bound of 1 above keeps the tick count from going negative.
  countdown_ = Scheduler::Get(SharedAs<engine::Behaviour>(), secondsLeft_ - 1, 1.0f,
                              Scheduler::Callback(this, &SampleGame::OnCountdownTick));
  static_cast<void>(countdown_->SetDaley(runSeconds - static_cast<float>(secondsLeft_ - 1))
                        ->SetComplate([] { AOTEventMgr::BroadcastMessage(kQuitEvent); })
                        ->StartScheduler());
}

// The welcome text comes with the package, so it shows what the update brought.
void SampleGame::ShowWelcome() {
  auto package = engine::assets::PackageManager::DefaultPackage();
  if (!engine::IsLive(welcomeLabel) || !package) {
    return;
  }
  auto handle = package->LoadAssetSync<engine::content::TextAsset>(kWelcomeLocation);
  if (auto text = handle->GetAssetObject<engine::content::TextAsset>()) {
    std::string welcome = text->Text();
    // For Hi followed by a line break the last kept character is at 1, so erasing starts at 2;
    // with line breaks only, npos + 1 wraps to 0 and the text becomes empty.
    welcome.erase(welcome.find_last_not_of("\r\n") + 1);
    welcomeLabel->Text(std::move(welcome));
  }
  handle->Release();
}

void SampleGame::OnCountdownTick() {
  if (secondsLeft_ > 1) {
    --secondsLeft_;
  }
  ShowCountdown();
}

void SampleGame::ShowCountdown() {
  if (engine::IsLive(countdownLabel)) {
    countdownLabel->Text(engine::Format("Quitting in {0} s", secondsLeft_));
  }
}

void SampleGame::OnQuitEvent() {
  Say("Sample game quits");
  engine::Application::Quit();
}

void SampleGame::OnDestroy() {
  // Start may not have run, so only a listener that was added is removed.
  if (listening_) {
    AOTEventMgr::RemoveListener(kQuitEvent, AOTEventMgr::Callback(this, &SampleGame::OnQuitEvent));
    listening_ = false;
  }
  // The tick callback refers to this object, so the ticks must stop before it goes.
  if (countdown_) {
    static_cast<void>(countdown_->StopScheduler());
    countdown_.reset();
  }
}
