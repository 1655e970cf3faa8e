#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Assets/Scripts/SDK/SDKSendEventEnum.h"
#include "Assets/Scripts/SDK/TarqSDK/TarqSDK.h"
#include "engine/android/java_object.h"
#include "engine/core/behaviour.h"
#include "engine/core/delegate.h"

/// The game code's one entry to the native SDK: the shared component on the scene object
/// "NativeSDKMgr" (kept across scene loads), which owns the SDK client `TarqSDK`, lets no request
/// but `CallSDK` through before `InitSDK`, calls methods of the Android main activity, and
/// receives the native layer's replies (`JSONFromSDK`, `MessageFromSDK`). Main thread only.
class NativeSDKMgr : public engine::Behaviour {
public:
  /// The shared component; made on first read, and again once its scene object is destroyed.
  /// The first read also makes sure the current player delivers the native layer's messages.
  [[nodiscard]] static std::shared_ptr<NativeSDKMgr> Instance();

  /// Replaces the client with a new one (empty slots and cache) and starts the SDK ("SDKInit");
  /// `onInitSuccess` runs on the message "SDKInitSuccess". Requests pass from this call on.
  void InitSDK(engine::Delegate<void()> onInitSuccess);
  /// The current client; null before `InitSDK`. Replaced by each `InitSDK`.
  [[nodiscard]] std::shared_ptr<TarqSDK> GetTarqSDK() const { return _tarqSDK; }

  /// `TarqSDK::Login`; nothing before `InitSDK`.
  void Login(TarqSDKCallback<TarqSDK_LoginSuccessData> onLoginSuccess,
             TarqSDKCallback<TarqSDK_LoginErrorData> onLoginFailed);
  /// `TarqSDK::Logout`; nothing before `InitSDK`.
  void Logout();
  /// `TarqSDK::Pay` with `sdkProductID` as its product; nothing before `InitSDK`.
  void Pay(const std::optional<std::string>& sdkProductID,
           const std::optional<std::string>& extInfo,
           TarqSDKCallback<TarqSDK_PaySuccessData> onPaySuccess);
  /// `TarqSDK::OnQueryInventory`; nothing before `InitSDK`.
  void QueryInventory(TarqSDKCallback<TarqSDK_ProductSKUList> onQueryInventorySuccess);
  /// `TarqSDK::OnShowAIHelp`; nothing before `InitSDK`.
  void ShowAIHelp();
  /// `TarqSDK::OnGetAIHelpUnreadMessageCount` with no callback (clearing the count slot: the
  /// reply is only cached); nothing before `InitSDK`.
  void GetAIHelpUnreadMessageCount();
  /// `TarqSDK::ShowRewardedAD`; nothing before `InitSDK`.
  void ShowRewardedAD(const std::optional<std::string>& extInfo,
                      const std::optional<std::string>& adName);
  /// `TarqSDK::SendEvent`; nothing before `InitSDK`.
  void SendEvent(SDKSendEventEnum eventType, const std::optional<std::string>& serverId,
                 const std::optional<std::string>& gameUserId,
                 const std::optional<std::string>& nickname, std::int32_t level);

  /// Calls any activity method, also before `InitSDK`.
  void CallSDK(const std::string& methodName, const std::vector<std::any>& args);

  /// Receiver of the native layer's JSON replies: hands them to the client; nothing without one.
  /// A reply that cannot be read, or whose callback fails, throws out of this call.
  void JSONFromSDK(const std::optional<std::string>& dataJSON);
  /// Receiver of the native layer's bare messages: hands them to the client; nothing without one.
  void MessageFromSDK(const std::optional<std::string>& message);

  /// The Android main activity, looked up once and kept for the rest of the process; a null
  /// answer is not kept. JavaError when the look-up fails.
  [[nodiscard]] static engine::android::JavaObject CurrentActivity();
  /// Calls the activity method `methodName` that returns nothing, with `args` converted by the
  /// Android bridge. A failure is logged as an error and goes no further.
  static void Android_CallOnMainActivity(const std::string& methodName,
                                         const std::vector<std::any>& args);
  /// Calls the activity method `methodName` that returns a `T`; on a failure logs the same error
  /// and answers `T{}` (nullopt for `std::optional<std::string>`, 0 for a number).
  template <engine::android::JavaResult T>
  requires(!std::is_void_v<T>) [[nodiscard]] static T
      Android_InvokeOnMainActivity(const std::string& methodName,
                                   const std::vector<std::any>& args) {
    try {
      return CurrentActivity().Call<T>(methodName, ToJavaArgs(args));
    } catch (const std::exception& e) {
      LogCallFailure(methodName, e);
      return T{};
    }
  }

private:
  static std::vector<engine::android::Value> ToJavaArgs(const std::vector<std::any>& args);
  static void LogCallFailure(const std::string& methodName, const std::exception& failure);

  static std::shared_ptr<NativeSDKMgr> _instance;
  static engine::android::JavaObject _activity;
  std::shared_ptr<TarqSDK> _tarqSDK;
};
