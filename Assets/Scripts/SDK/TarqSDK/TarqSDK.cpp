/*
 * Translates SDK requests into activity calls and routes the answers to callbacks, a cache and the
 * event bus. A request with a callback stores it in the slot of its kind and then calls the
 * activity; the matching reply later runs whatever the slot holds. JSON replies are parsed in two
 * stages, envelope then record, and the record goes to the callback before it enters the cache.
 * Bare messages run a callback or raise an event and leave the cache alone. Slots are not emptied
 * after use, so a repeated reply runs its callback again.
 */
#include "Assets/Scripts/SDK/TarqSDK/TarqSDK.h"

#include <any>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assets/Scripts/AOTScript/Framework/AOTEventMgr.h"
#include "Assets/Scripts/AOTScript/Framework/AOTEventName.h"
#include "Assets/Scripts/SDK/NativeSDKMgr.h"
#include "Assets/Scripts/SDK/SDKJSONData.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"

namespace {

using Request = nlohmann::ordered_json;

// Absent text is sent as an explicit null, so the key is still there and differs from an empty
// string.
Request TextOrNull(const std::optional<std::string>& text) {
  return text ? Request(*text) : Request(nullptr);
}

// A failed call is logged and swallowed by `NativeSDKMgr`, so the requester sees no exception and
// its callback just stays in the slot.
void Call(const std::string& method) {
  NativeSDKMgr::Android_CallOnMainActivity(method, {});
}

void Call(const std::string& method, const Request& argument) {
  // Invalid UTF-8 in a game text must not make the request throw: it is replaced, not refused.
  NativeSDKMgr::Android_CallOnMainActivity(
      method, {std::any(argument.dump(-1, ' ', false, Request::error_handler_t::replace))});
}

} // namespace

TarqSDK::TarqSDK() {
  // Only a size hint: `JSONFromSDK` can store six kinds, and the dictionary grows as needed.
  _SDKJsonDataDict.reserve(5);
}

void TarqSDK::Init(engine::Delegate<void()> onInitSuccess) {
  // Stored before the call so that the reply finds it whatever its timing. `this->` is required
  // because the parameter hides the member of the same name.
  this->onInitSuccess = std::move(onInitSuccess);
  Call("SDKInit");
}

void TarqSDK::Login(TarqSDKCallback<TarqSDK_LoginSuccessData> onLoginSuccess,
                    TarqSDKCallback<TarqSDK_LoginErrorData> onLoginFailed) {
  // Both slots change together. A second login before the first is answered discards the first
  // pair, and either reply then runs the newer callbacks.
  this->onLoginSuccess = std::move(onLoginSuccess);
  this->onLoginFailed = std::move(onLoginFailed);
  Call("SDKLogin");
}

void TarqSDK::Logout() {
  // Has no slot of its own; a return to the login screen is announced by the "BackToLogin"
  // message, which `MessageFromSDK` puts on the event bus.
  Call("SDKLogout");
}

void TarqSDK::Pay(const std::optional<std::string>& tqProductID,
                  const std::optional<std::string>& extInfo,
                  TarqSDKCallback<TarqSDK_PaySuccessData> onPaySuccess) {
  this->onPaySuccess = std::move(onPaySuccess);
  // Paying for "diamond_60" without extra info sends {"tqProductId":"diamond_60","extInfo":null}.
  // Only success has a reply kind here, so a payment that fails does not run the callback.
  Request argument = Request::object();
  argument["tqProductId"] = TextOrNull(tqProductID);
  argument["extInfo"] = TextOrNull(extInfo);
  Call("SDKPay", argument);
}

void TarqSDK::OnQueryInventory(TarqSDKCallback<TarqSDK_ProductSKUList> onQueryInventorySuccess) {
  this->onQueryInventorySuccess = std::move(onQueryInventorySuccess);
  Call("QueryInventory");
}

void TarqSDK::OnShowAIHelp() {
  Call("ShowAIHelp");
}

void TarqSDK::OnGetAIHelpUnreadMessageCount(
    TarqSDKCallback<TarqSDK_AIHelpUnreadMessageCountData> onRetAIHelpUnreadMessageCount) {
  this->onRetAIHelpUnreadMessageCount = std::move(onRetAIHelpUnreadMessageCount);
  Call("GetAIHelpUnreadMessageCount");
}

void TarqSDK::ShowRewardedAD(const std::optional<std::string>& extInfo,
                             const std::optional<std::string>& adName) {
  Request argument = Request::object();
  argument["adName"] = TextOrNull(adName);
  argument["extInfo"] = TextOrNull(extInfo);
  // The outcome arrives as bare "RewardAD..." messages and is raised on the event bus, so callers
  // listen there.
  Call("ShowRewardedAD", argument);
}

void TarqSDK::ShowCustomerCenter() {
  Call("ShowCustomerCenter");
}

void TarqSDK::ShowGameReview() {
  Call("OpenGameReview");
}

void TarqSDK::SendEvent(SDKSendEventEnum eventType, const std::optional<std::string>& serverId,
                        const std::optional<std::string>& gameUserId,
                        const std::optional<std::string>& nickname, std::int32_t level) {
  // Each kind passes on only the arguments it needs: a level-up ignores the ids and nickname, and
  // a purchase click ignores them all. A value outside the enum sends nothing.
  switch (eventType) {
  case SDKSendEventEnum::CreateRole:
    CreateRole(serverId, gameUserId, nickname);
    break;
  case SDKSendEventEnum::EnterServer:
    EnterServer(serverId, gameUserId, nickname, level);
    break;
  case SDKSendEventEnum::UpdateUserInfo:
    UpdateUserInfo(nickname);
    break;
  case SDKSendEventEnum::LevelUp:
    LevelUp(level);
    break;
  case SDKSendEventEnum::BuyItem:
    OnClickBuyItem();
    break;
  case SDKSendEventEnum::TutorialCompleted:
    TutorialCompleted();
    break;
  }
}

void TarqSDK::CreateRole(const std::optional<std::string>& serverId,
                         const std::optional<std::string>& gameUserId,
                         const std::optional<std::string>& nickname) {
  Request argument = Request::object();
  argument["serverId"] = TextOrNull(serverId);
  argument["gameUserId"] = TextOrNull(gameUserId);
  argument["nickname"] = TextOrNull(nickname);
  Call("OnCreateRole", argument);
}

void TarqSDK::EnterServer(const std::optional<std::string>& serverId,
                          const std::optional<std::string>& gameUserId,
                          const std::optional<std::string>& nickname, std::int32_t level) {
  Request argument = Request::object();
  argument["serverId"] = TextOrNull(serverId);
  argument["gameUserId"] = TextOrNull(gameUserId);
  argument["nickname"] = TextOrNull(nickname);
  // Sent as a JSON number inside the object, unlike the bare text that `LevelUp` sends.
  argument["level"] = level;
  Call("OnEnterServer", argument);
}

void TarqSDK::UpdateUserInfo(const std::optional<std::string>& nickname) {
  Request argument = Request::object();
  argument["nickname"] = TextOrNull(nickname);
  Call("OnUpdateUserInfo", argument);
}

void TarqSDK::LevelUp(std::int32_t level) {
  // The level alone, as decimal text, not JSON.
  NativeSDKMgr::Android_CallOnMainActivity("OnLevelUp", {std::any(std::to_string(level))});
}

void TarqSDK::OnClickBuyItem() {
  Call("OnClickBuy");
}

void TarqSDK::TutorialCompleted() {
  Call("OnTutorialCompleted");
}

std::optional<std::string> TarqSDK::GetPlatform() {
  // Only a non-empty answer is kept. A failed call gives nullopt, so the activity is asked again
  // next time and a temporary failure does not stick.
  if (!_Platform || _Platform->empty()) {
    _Platform =
        NativeSDKMgr::Android_InvokeOnMainActivity<std::optional<std::string>>("GetPlatform", {});
  }
  return _Platform;
}

template <class T>
void TarqSDK::HandleReply(const TarqSDKCallback<T>& slot, TarqSDKDataEnum kind,
                          const SDKJSONData& data) {
  // `JsonName` must be set on entry, as the message reads it; `JSONFromSDK` checks that before
  // choosing a kind.
  if (!data.Content) {
    throw engine::ArgumentError("SDK reply '" + *data.JsonName + "' has no Content");
  }
  // Parsed before anything else happens, so a malformed record throws with the callback unrun and
  // the cache unchanged. The content text "null" gives a null record, which is still passed on and
  // stored.
  std::shared_ptr<T> record = sdk_json::Read<T>(*data.Content);
  // A copy: the callback may make a new request of its kind, which replaces the slot.
  const TarqSDKCallback<T> callback = slot;
  if (callback) {
    callback(record);
  }
  // Stored after the callback, so a callback that reads the cache still sees the previous reply of
  // this kind, and one that throws leaves that reply in place.
  SaveSDKJsonData(kind, std::move(record));
}

void TarqSDK::JSONFromSDK(const std::optional<std::string>& jsonStr) {
  if (!jsonStr || jsonStr->empty()) {
    return;
  }
  const std::shared_ptr<SDKJSONData> data = sdk_json::Read<SDKJSONData>(*jsonStr);
  // Reached when the whole text is the JSON value null; text that is not JSON has already thrown
  // in `Read`.
  if (data == nullptr) {
    engine::Logger::LogError("SDK JSON解析为空");
    return;
  }
  if (!data->JsonName) {
    return;
  }
  // Names are matched exactly, and one that fits no branch is dropped without a log entry.
  const std::string& name = *data->JsonName;
  if (name == "SDKLoginSuccess") {
    HandleReply(onLoginSuccess, TarqSDKDataEnum::LoginSuccess, *data);
  } else if (name == "SDKLoginError") {
    HandleReply(onLoginFailed, TarqSDKDataEnum::LoginError, *data);
  } else if (name == "QueryInventory") {
    HandleReply(onQueryInventorySuccess, TarqSDKDataEnum::QueryInventory, *data);
  } else if (name == "SDKPaySuccess") {
    HandleReply(onPaySuccess, TarqSDKDataEnum::PaySuccess, *data);
  } else if (name == "AIHelpUnreadMessageCount") {
    HandleReply(onRetAIHelpUnreadMessageCount, TarqSDKDataEnum::AIHelpUnreadMessageCount, *data);
  } else if (name == "OnLoginAccountChanged") {
    // Stored before the event, so that its listeners find the new account in the cache.
    HandleReply(TarqSDKCallback<TarqSDK_OnLoginAccountChanged>(),
                TarqSDKDataEnum::OnLoginAccountChanged, *data);
    // Not reached when the record cannot be read, so listeners are not sent to the login screen
    // with a stale account in the cache.
    AOTEventMgr::BroadcastMessage(AOTEventName::BackToLogin);
  }
}

void TarqSDK::MessageFromSDK(const std::optional<std::string>& message) {
  if (!message) {
    return;
  }
  if (*message == "SDKInitSuccess") {
    // Copied because the callback may start a new `Init`, which would replace the slot while it is
    // running.
    const auto callback = onInitSuccess;
    if (callback) {
      callback();
    }
    return;
  }
  // Carries no data, so the callback gets a record with default fields and the cached payment
  // stays as it was. The slot is shared with the JSON reply "SDKPaySuccess"; if both arrive, the
  // callback runs twice.
  if (*message == "SDKPaySuccessMessage") {
    const auto callback = onPaySuccess;
    if (callback) {
      callback(std::make_shared<TarqSDK_PaySuccessData>());
    }
    return;
  }
  // Bare messages that raise an event on the bus; "GameReview_Fail" and "GameReview_No" raise
  // nothing.
  static const std::pair<std::string_view, const std::string*> kEvents[] = {
      {"BackToLogin", &AOTEventName::BackToLogin},
      {"RewardADNotOpen", &AOTEventName::RewardADNotOpen},
      {"RewardADFailedToShow", &AOTEventName::RewardADFailedToShow},
      {"RewardADSucceedToShow", &AOTEventName::RewardADSucceedToShow},
      {"RewardADClose", &AOTEventName::RewardADClose},
      {"RewardADClick", &AOTEventName::RewardADClick},
      {"GameReview_Good", &AOTEventName::GameReviewResultOK},
      {"GameReview_Help", &AOTEventName::GameReviewResultOK},
  };
  // Compares the whole text exactly and stops at the first match; an unlisted message is ignored.
  for (const auto& [text, event] : kEvents) {
    if (*message == text) {
      AOTEventMgr::BroadcastMessage(*event);
      return;
    }
  }
}

std::shared_ptr<TarqSDK_BaseData> TarqSDK::GetSDKJsonData(TarqSDKDataEnum tarqSDKDataEnum) {
  auto it = _SDKJsonDataDict.find(tarqSDKDataEnum);
  // Null can mean that no reply of this kind was stored or that the last one was itself null.
  return it == _SDKJsonDataDict.end() ? nullptr : it->second;
}

void TarqSDK::SaveSDKJsonData(TarqSDKDataEnum tarqSDKDataEnum,
                              std::shared_ptr<TarqSDK_BaseData> contentData) {
  // Overwrites the earlier entry, so the cache holds just the latest reply of each kind.
  _SDKJsonDataDict.insert_or_assign(tarqSDKDataEnum, std::move(contentData));
}
