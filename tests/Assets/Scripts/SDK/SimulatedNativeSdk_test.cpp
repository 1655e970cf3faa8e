/*
 * Drives NativeSDKMgr against a simulated native layer and checks what reaches the callbacks, the
 * event bus, the reply cache and the log. Start has to come first, because it installs the layer
 * with its options and waits for the init reply. After that, requests are answered when
 * player.Step() runs the next frame, so the checks of an answer follow a step.
 */
#include "Assets/Scripts/SDK/SimulatedNativeSdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/SDK/NativeSDKMgr.h"
#include "tests/Assets/Scripts/SDK/SdkTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

class SimulatedNativeSdkTest : public sdk_testing::SdkTest {
protected:
  // Starts the SDK on the simulated layer and waits for "SDKInitSuccess".
  std::shared_ptr<NativeSDKMgr> Start(const SimulatedNativeSdkOptions& options = {}) {
    // The do-nothing methods from the base SetUp accept SDKInit without answering it, so the
    // simulated layer must be in place before InitSDK is called.
    InstallSimulatedNativeSdk(options);
    auto mgr = NativeSDKMgr::Instance();
    bool ready = false;
    mgr->InitSDK([&ready] { ready = true; });
    // The reply is queued, not delivered from inside InitSDK, so the callback must not have run
    // yet.
    EXPECT_FALSE(ready);
    player.Step();
    EXPECT_TRUE(ready);
    return mgr;
  }
};

TEST_F(SimulatedNativeSdkTest, StartsLogsInAndAnswersEveryRequest) {
  auto mgr = Start();
  std::shared_ptr<TarqSDK_LoginSuccessData> login;
  mgr->Login([&](const std::shared_ptr<TarqSDK_LoginSuccessData>& d) { login = d; }, nullptr);
  std::shared_ptr<TarqSDK_ProductSKUList> catalogue;
  mgr->QueryInventory([&](const std::shared_ptr<TarqSDK_ProductSKUList>& d) { catalogue = d; });
  player.Step();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->userId, "10000001");
  EXPECT_EQ(login->platform, "Simulated");
  EXPECT_TRUE(login->isFirstLogin);
  ASSERT_NE(catalogue, nullptr);
  ASSERT_TRUE(catalogue->SkuList.has_value());
  ASSERT_EQ(catalogue->SkuList->size(), 2U);
  EXPECT_EQ((*catalogue->SkuList)[1]->virtualCoinAmount, 300);

  Strings paid;
  mgr->Pay("diamond_60", "order-7", [&](const std::shared_ptr<TarqSDK_PaySuccessData>& d) {
    paid.push_back(*d->TQProductId + " " + *d->ExtInfo + " " +
                   std::to_string(d->VirtualCoinAmount));
  });
  mgr->GetAIHelpUnreadMessageCount();
  mgr->ShowRewardedAD("ext", "ad");
  mgr->GetTarqSDK()->ShowGameReview();
  mgr->Logout();
  player.Step();
  EXPECT_EQ(paid, Strings{"diamond_60 order-7 60"});
  // A product outside the catalogue gets no answer.
  mgr->Pay("unknown", "x",
           [&](const std::shared_ptr<TarqSDK_PaySuccessData>&) { paid.push_back("unknown"); });
  // The manager's count request takes no callback, so the answer is read from the cache.
  auto count = std::dynamic_pointer_cast<TarqSDK_AIHelpUnreadMessageCountData>(
      mgr->GetTarqSDK()->GetSDKJsonData(TarqSDKDataEnum::AIHelpUnreadMessageCount));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->count, 2);
  // The order follows the requests: the ad is shown and closed, then the review answers, then the
  // logout leads back to the login.
  EXPECT_EQ(events, (Strings{"RewardADSucceedToShow", "RewardADClose", "GameReviewResultOK",
                             "BackToLogin"}));

  // Opening the help clears the unread messages: the count was 2 above and is 0 after the next
  // step.
  mgr->ShowAIHelp();
  mgr->GetAIHelpUnreadMessageCount();
  for (int e = 0; e <= 5; ++e) {
    mgr->SendEvent(static_cast<SDKSendEventEnum>(e), "s1", "g1", "n1", 3);
  }
  mgr->GetTarqSDK()->ShowCustomerCenter();
  EXPECT_EQ(mgr->GetTarqSDK()->GetPlatform(), "Simulated");
  player.Step();
  EXPECT_EQ(std::dynamic_pointer_cast<TarqSDK_AIHelpUnreadMessageCountData>(
                mgr->GetTarqSDK()->GetSDKJsonData(TarqSDKDataEnum::AIHelpUnreadMessageCount))
                ->count,
            0);
  // A step has passed since the unknown product was requested, so a reply to it would have added a
  // second entry.
  EXPECT_EQ(paid.size(), 1U);
  // The streamed text is evaluated only when the check fails, which is when a first entry exists.
  EXPECT_TRUE(logged.empty()) << logged[0];
  const auto lines = engine::android::Runtime::SystemLog();
  const engine::android::LogRecord loginLine{engine::android::LogPriority::Info, "SimulatedSDK",
                                             "SDKLogin"};
  EXPECT_NE(std::find(lines.begin(), lines.end(), loginLine), lines.end());
}

TEST_F(SimulatedNativeSdkTest, OptionsShapeTheAnswers) {
  SimulatedNativeSdkOptions options;
  options.loginErrorCode = 12;
  options.rewardedADOpen = false;
  options.reviewAnswer = "GameReview_No";
  auto mgr = Start(options);
  std::shared_ptr<TarqSDK_LoginErrorData> failure;
  mgr->Login(nullptr, [&](const std::shared_ptr<TarqSDK_LoginErrorData>& d) { failure = d; });
  mgr->ShowRewardedAD("ext", "ad");
  mgr->GetTarqSDK()->ShowGameReview();
  player.Step();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->code, 12);
  EXPECT_EQ(failure->deleteDate, std::nullopt);
  // The answer "GameReview_No" raises no event, so the refused ad accounts for the single entry.
  EXPECT_EQ(events, Strings{"RewardADNotOpen"});
}

} // namespace
