#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Assets/Scripts/SDK/SDKSendEventEnum.h"
#include "Assets/Scripts/SDK/TarqSDK/TarqSDKData.h"
#include "engine/core/delegate.h"

class SDKJSONData;

/// A reply callback: receives the one record of the reply (null for an absent record).
template <class T> using TarqSDKCallback = engine::Delegate<void(const std::shared_ptr<T>&)>;

/// The SDK client that `NativeSDKMgr::InitSDK` creates: each request keeps its callback in the
/// slot of its kind (replacing what was there) and makes one call on the Android main activity;
/// replies come back through `JSONFromSDK` and `MessageFromSDK`, call the slot of their kind
/// (which stays set), fill the reply cache and raise events on the bus. Main thread only.
class TarqSDK {
public:
  /// A client with empty callback slots, an empty reply cache and no platform text.
  TarqSDK();

  /// Keeps `onInitSuccess` for the message "SDKInitSuccess" and calls "SDKInit".
  void Init(engine::Delegate<void()> onInitSuccess);
  /// Keeps both login callbacks and calls "SDKLogin".
  void Login(TarqSDKCallback<TarqSDK_LoginSuccessData> onLoginSuccess,
             TarqSDKCallback<TarqSDK_LoginErrorData> onLoginFailed);
  /// Calls "SDKLogout".
  void Logout();
  /// Keeps `onPaySuccess` and calls "SDKPay" with {"tqProductId", "extInfo"}.
  void Pay(const std::optional<std::string>& tqProductID, const std::optional<std::string>& extInfo,
           TarqSDKCallback<TarqSDK_PaySuccessData> onPaySuccess);
  /// Keeps the catalogue callback and calls "QueryInventory".
  void OnQueryInventory(TarqSDKCallback<TarqSDK_ProductSKUList> onQueryInventorySuccess);
  /// Calls "ShowAIHelp".
  void OnShowAIHelp();
  /// Keeps the count callback (an empty one clears the slot) and calls
  /// "GetAIHelpUnreadMessageCount".
  void OnGetAIHelpUnreadMessageCount(
      TarqSDKCallback<TarqSDK_AIHelpUnreadMessageCountData> onRetAIHelpUnreadMessageCount);
  /// Calls "ShowRewardedAD" with {"adName", "extInfo"}.
  void ShowRewardedAD(const std::optional<std::string>& extInfo,
                      const std::optional<std::string>& adName);
  /// Calls "ShowCustomerCenter".
  void ShowCustomerCenter();
  /// Calls "OpenGameReview".
  void ShowGameReview();
  /// Reports a game event with the values that its kind uses; a value outside the enum calls
  /// nothing.
  void SendEvent(SDKSendEventEnum eventType, const std::optional<std::string>& serverId,
                 const std::optional<std::string>& gameUserId,
                 const std::optional<std::string>& nickname, std::int32_t level);
  /// The native side's platform text; asks "GetPlatform" until it has a non-empty answer, which
  /// it then keeps for the life of this client. Absent when the call fails.
  [[nodiscard]] std::optional<std::string> GetPlatform();

  /// Handles one JSON reply (an `SDKJSONData` envelope). Absent or empty text is ignored; a text
  /// that is not JSON, a value that does not fit, an absent "Content" of a known reply or a
  /// failing callback throws, and the rest of that reply's handling is skipped.
  void JSONFromSDK(const std::optional<std::string>& jsonStr);
  /// Handles one bare message ("SDKInitSuccess", "BackToLogin", advert and review outcomes...);
  /// any other text does nothing.
  void MessageFromSDK(const std::optional<std::string>& message);
  /// The latest cached reply of that kind (cast it to the kind's record type), or null.
  [[nodiscard]] std::shared_ptr<TarqSDK_BaseData> GetSDKJsonData(TarqSDKDataEnum tarqSDKDataEnum);

private:
  void CreateRole(const std::optional<std::string>& serverId,
                  const std::optional<std::string>& gameUserId,
                  const std::optional<std::string>& nickname);
  void EnterServer(const std::optional<std::string>& serverId,
                   const std::optional<std::string>& gameUserId,
                   const std::optional<std::string>& nickname, std::int32_t level);
  void UpdateUserInfo(const std::optional<std::string>& nickname);
  void LevelUp(std::int32_t level);
  void OnClickBuyItem();
  void TutorialCompleted();

  // Reads the reply's record, calls the slot, then caches the record: while the callback runs,
  // the cache still holds the previous reply of the kind.
  template <class T>
  void HandleReply(const TarqSDKCallback<T>& slot, TarqSDKDataEnum kind, const SDKJSONData& data);
  void SaveSDKJsonData(TarqSDKDataEnum tarqSDKDataEnum,
                       std::shared_ptr<TarqSDK_BaseData> contentData);

  engine::Delegate<void()> onInitSuccess;
  TarqSDKCallback<TarqSDK_LoginSuccessData> onLoginSuccess;
  TarqSDKCallback<TarqSDK_LoginErrorData> onLoginFailed;
  TarqSDKCallback<TarqSDK_ProductSKUList> onQueryInventorySuccess;
  TarqSDKCallback<TarqSDK_PaySuccessData> onPaySuccess;
  TarqSDKCallback<TarqSDK_AIHelpUnreadMessageCountData> onRetAIHelpUnreadMessageCount;
  std::unordered_map<TarqSDKDataEnum, std::shared_ptr<TarqSDK_BaseData>> _SDKJsonDataDict;
  std::optional<std::string> _Platform;
};
