#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A stand-in for the native SDK layer of the Android application, for running the launcher and
// the sample game off the phone: it registers the main activity's SDK methods with the Android
// bridge and answers the way the native layer does, by messages to the scene object
// "NativeSDKMgr" that the player delivers in the next frame.

/// One store product of the simulated catalogue.
struct SimulatedNativeSdkProduct {
  /// The store's product id; a payment names it as its "tqProductId".
  std::string sku;
  /// The shown name and description.
  std::string title;
  std::string desc;
  /// The game currency that one purchase gives.
  std::int64_t virtualCoinAmount = 0;
  /// The price in millionths of `currency`.
  std::int64_t priceAmountMicros = 0;
  /// The price's currency code.
  std::string currency = "USD";
};

/// What the simulated native layer answers.
struct SimulatedNativeSdkOptions {
  /// The answer of "GetPlatform" and the "platform" of the login and payment replies.
  std::string platform = "Simulated";
  /// The account that a login reply carries.
  std::string userId = "10000001";
  /// The session token of the login reply.
  std::string token = "simulated-token";
  /// When not 0, every login fails with an "SDKLoginError" reply of this code.
  std::int32_t loginErrorCode = 0;
  /// The customer-service chat's unread count, until "ShowAIHelp" opens the chat.
  std::int32_t unreadMessageCount = 2;
  /// Whether a rewarded advert is ready ("RewardADSucceedToShow" then "RewardADClose") or not
  /// ("RewardADNotOpen").
  bool rewardedADOpen = true;
  /// The review page's outcome: "GameReview_Good", "GameReview_Help", "GameReview_Fail" or
  /// "GameReview_No".
  std::string reviewAnswer = "GameReview_Good";
  /// The catalogue; "SDKPay" succeeds for these products' `sku` and answers nothing otherwise.
  std::vector<SimulatedNativeSdkProduct> products = {
      {"diamond_60", "60 Diamonds", "A pouch of diamonds", 60, 990000, "USD"},
      {"diamond_300", "300 Diamonds", "A chest of diamonds", 300, 4990000, "USD"},
  };
};

/// Registers the main activity's SDK methods ("SDKInit", "SDKLogin", "SDKLogout", "SDKPay",
/// "QueryInventory", "ShowAIHelp", "GetAIHelpUnreadMessageCount", "ShowRewardedAD",
/// "OnCreateRole", "OnEnterServer", "OnUpdateUserInfo", "OnLevelUp", "OnClickBuy",
/// "OnTutorialCompleted", "ShowCustomerCenter", "OpenGameReview", "GetPlatform") with the Android
/// runtime, replacing earlier registrations. Every call also writes one line to the Android system
/// log under the tag "SimulatedSDK". The registrations last until `Runtime::Reset`.
void InstallSimulatedNativeSdk(const SimulatedNativeSdkOptions& options = {});
