/*
 * Connects game code, the SDK client and the Android main activity. A request goes from the shared
 * component to the client, which calls back into the static activity helpers here; a reply arrives
 * as a named message on the scene object and is handed to the same client. `InitSDK` has to come
 * first, because the client it makes is what the other requests and both receivers depend on. The
 * component and the activity handle are process-wide statics, while the client belongs to the
 * component.
 */
#include "Assets/Scripts/SDK/NativeSDKMgr.h"

#include <utility>

#include "engine/android/java_class.h"
#include "engine/android/message_pump.h"
#include "engine/android/message_receivers.h"
#include "engine/android/runtime.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

// This reference keeps the C++ object even after its scene object is destroyed, so a non-null
// pointer does not prove the component is usable; `Instance` asks `IsLive` instead.
std::shared_ptr<NativeSDKMgr> NativeSDKMgr::_instance;
engine::android::JavaObject NativeSDKMgr::_activity;

namespace {

// The native layer addresses its replies to these two methods by name.
const bool kReceiversRegistered = [] {
  // The constant exists to run these calls during static initialisation. The strings must equal
  // the method names the native side sends, or its replies find no receiver.
  engine::android::RegisterMessage<NativeSDKMgr>("JSONFromSDK", &NativeSDKMgr::JSONFromSDK);
  engine::android::RegisterMessage<NativeSDKMgr>("MessageFromSDK", &NativeSDKMgr::MessageFromSDK);
  return true;
}();

// The text form of a failure, as "Kind: message".
std::string FailureText(const std::exception& failure) {
  // Engine exceptions carry their kind separately, so it is put in front of the message; other
  // exceptions offer only `what()`.
  if (const auto* e = dynamic_cast<const engine::Exception*>(&failure)) {
    return std::string(e->Kind()) + ": " + e->Message();
  }
  return failure.what();
}

} // namespace

std::shared_ptr<NativeSDKMgr> NativeSDKMgr::Instance() {
  if (!engine::IsLive(_instance)) {
    auto object = engine::SceneObject::Create("NativeSDKMgr");
    _instance = object->AddComponent<NativeSDKMgr>();
    // Without this the next scene load would destroy the object, and the component made in its
    // place would have no client until `InitSDK` ran again.
    engine::KeepAcrossLoads(object);
    // Replies reach the object only while the player runs a message pump.
    engine::android::MessagePump::Install();
  }
  return _instance;
}

void NativeSDKMgr::InitSDK(engine::Delegate<void()> onInitSuccess) {
  // The member is set before `Init` makes its call, so the reply finds the new client. Callbacks
  // waiting in the old client no longer receive replies.
  _tarqSDK = std::make_shared<TarqSDK>();
  _tarqSDK->Init(std::move(onInitSuccess));
}

void NativeSDKMgr::Login(TarqSDKCallback<TarqSDK_LoginSuccessData> onLoginSuccess,
                         TarqSDKCallback<TarqSDK_LoginErrorData> onLoginFailed) {
  // Without a client both callbacks are dropped unrun, so the caller hears neither success nor
  // failure.
  if (_tarqSDK) {
    _tarqSDK->Login(std::move(onLoginSuccess), std::move(onLoginFailed));
  }
}

void NativeSDKMgr::Logout() {
  if (_tarqSDK) {
    _tarqSDK->Logout();
  }
}

void NativeSDKMgr::Pay(const std::optional<std::string>& sdkProductID,
                       const std::optional<std::string>& extInfo,
                       TarqSDKCallback<TarqSDK_PaySuccessData> onPaySuccess) {
  if (_tarqSDK) {
    _tarqSDK->Pay(sdkProductID, extInfo, std::move(onPaySuccess));
  }
}

void NativeSDKMgr::QueryInventory(TarqSDKCallback<TarqSDK_ProductSKUList> onQueryInventorySuccess) {
  if (_tarqSDK) {
    _tarqSDK->OnQueryInventory(std::move(onQueryInventorySuccess));
  }
}

void NativeSDKMgr::ShowAIHelp() {
  if (_tarqSDK) {
    _tarqSDK->OnShowAIHelp();
  }
}

void NativeSDKMgr::GetAIHelpUnreadMessageCount() {
  if (_tarqSDK) {
    _tarqSDK->OnGetAIHelpUnreadMessageCount(nullptr);
  }
}

void NativeSDKMgr::ShowRewardedAD(const std::optional<std::string>& extInfo,
                                  const std::optional<std::string>& adName) {
  if (_tarqSDK) {
    _tarqSDK->ShowRewardedAD(extInfo, adName);
  }
}

void NativeSDKMgr::SendEvent(SDKSendEventEnum eventType, const std::optional<std::string>& serverId,
                             const std::optional<std::string>& gameUserId,
                             const std::optional<std::string>& nickname, std::int32_t level) {
  if (_tarqSDK) {
    _tarqSDK->SendEvent(eventType, serverId, gameUserId, nickname, level);
  }
}

// The client is not told of this call: its slots stay as they are, and a reply runs whatever
// callback an earlier request left there.
void NativeSDKMgr::CallSDK(const std::string& methodName, const std::vector<std::any>& args) {
  Android_CallOnMainActivity(methodName, args);
}

void NativeSDKMgr::JSONFromSDK(const std::optional<std::string>& dataJSON) {
  // Held for the call: a reply callback may call InitSDK, which replaces the client.
  if (const auto client = _tarqSDK) {
    client->JSONFromSDK(dataJSON);
  }
}

void NativeSDKMgr::MessageFromSDK(const std::optional<std::string>& message) {
  // Held for the same reason as in `JSONFromSDK`: the init callback may replace the client.
  if (const auto client = _tarqSDK) {
    client->MessageFromSDK(message);
  }
}

engine::android::JavaObject NativeSDKMgr::CurrentActivity() {
  if (!_activity) {
    // The class handle goes at the end of this scope, also when the read throws.
    const engine::android::JavaClass player(engine::android::Runtime::kPlayerClass);
    _activity = player.GetStatic<engine::android::JavaObject>("currentActivity");
  }
  return _activity;
}

void NativeSDKMgr::Android_CallOnMainActivity(const std::string& methodName,
                                              const std::vector<std::any>& args) {
  try {
    // Look-up, argument conversion and call share one try block, so a failure in any of them is
    // logged under the method's name. A failed look-up leaves `_activity` null, and the next call
    // tries again.
    CurrentActivity().Call<void>(methodName, ToJavaArgs(args));
  } catch (const std::exception& e) {
    LogCallFailure(methodName, e);
  }
}

std::vector<engine::android::Value> NativeSDKMgr::ToJavaArgs(const std::vector<std::any>& args) {
  std::vector<engine::android::Value> values;
  values.reserve(args.size());
  for (const std::any& arg : args) {
    values.push_back(engine::android::ToValue(arg));
  }
  return values;
}

void NativeSDKMgr::LogCallFailure(const std::string& methodName, const std::exception& failure) {
  engine::Logger::LogFormat(engine::LogType::Error, nullptr,
                            "Call '{0}' on android main activity failed with error :{1}",
                            {std::any(methodName), std::any(FailureText(failure))});
}
