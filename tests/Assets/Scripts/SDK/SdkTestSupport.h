#pragma once

// Shared by the SDK bridge's tests: a player, the Android bridge's fakes reset around each test,
// the engine's log entries and the bus events gathered, and helpers that send replies the way
// the native layer does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assets/Scripts/AOTScript/Framework/AOTEventMgr.h"
#include "Assets/Scripts/AOTScript/Framework/AOTEventName.h"
#include "engine/android/runtime.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"

namespace sdk_testing {

using engine::android::Runtime;

/// The seven events the bridge raises.
inline const std::vector<std::string>& EventNames() {
  static const std::vector<std::string> names = {
      AOTEventName::BackToLogin,           AOTEventName::GameReviewResultOK,
      AOTEventName::RewardADNotOpen,       AOTEventName::RewardADFailedToShow,
      AOTEventName::RewardADSucceedToShow, AOTEventName::RewardADClose,
      AOTEventName::RewardADClick};
  return names;
}

/// A JSON reply envelope with `content` as its "Content" text.
inline std::string Envelope(const std::string& jsonName, const std::string& content) {
  return nlohmann::json{{"JsonName", jsonName}, {"Content", content}}.dump();
}

class SdkTest : public ::testing::Test {
protected:
  void SetUp() override {
    Runtime::Reset();
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    engine::Logger::AddReceiver(
        [this](const std::string& text, const std::string&, engine::LogType type) {
          logged.push_back(engine::LogTypeName(type) + ": " + text);
        });
    AcceptEveryRequest();
    AOTEventMgr::ClearAllEvents();
    for (const std::string& name : EventNames()) {
      AOTEventMgr::AddListener(name,
                               AOTEventMgr::Callback([this, name] { events.push_back(name); }));
    }
  }
  void TearDown() override {
    AOTEventMgr::ClearAllEvents();
    engine::Logger::Reset();
    Runtime::Reset();
  }

  /// Gives the activity every SDK method, doing nothing ("GetPlatform" answers null), so that
  /// requests log no failure.
  static void AcceptEveryRequest() {
    auto none = [](const std::vector<engine::android::Value>&) { return engine::android::Value{}; };
    for (const char* m : {"SDKInit", "SDKLogin", "SDKLogout", "QueryInventory", "ShowAIHelp",
                          "GetAIHelpUnreadMessageCount", "OnClickBuy", "OnTutorialCompleted",
                          "ShowCustomerCenter", "OpenGameReview"}) {
      Runtime::RegisterActivityMethod(m, "()V", none);
    }
    for (const char* m : {"SDKPay", "ShowRewardedAD", "OnCreateRole", "OnEnterServer",
                          "OnUpdateUserInfo", "OnLevelUp"}) {
      Runtime::RegisterActivityMethod(m, "(Ljava/lang/String;)V", none);
    }
    Runtime::RegisterActivityMethod("GetPlatform", "()Ljava/lang/String;", none);
  }

  /// Queues a JSON reply for the next frame.
  static void SendJson(const std::string& text) {
    Runtime::SendMessage("NativeSDKMgr", "JSONFromSDK", text);
  }
  /// Queues a bare message for the next frame.
  static void SendMessage(const std::string& text) {
    Runtime::SendMessage("NativeSDKMgr", "MessageFromSDK", text);
  }

  /// The activity calls so far as "method argument..." texts; forgets them.
  static std::vector<std::string> TakeCalls() {
    std::vector<std::string> out;
    for (const auto& call : Runtime::ActivityCalls()) {
      std::string text = call.method;
      for (const auto& arg : call.args) {
        text += " " + engine::android::ToText(arg);
      }
      out.push_back(std::move(text));
    }
    Runtime::ClearActivityCalls();
    return out;
  }

  engine::Player player;
  /// Every log entry as "Type: text".
  std::vector<std::string> logged;
  /// The bridge's events in the order they were raised.
  std::vector<std::string> events;
};

} // namespace sdk_testing
