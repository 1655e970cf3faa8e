/*
 * Plays the native side of the SDK by registering activity methods that log each call and then
 * answer from configured options. One `State`, shared by the registered bodies that need it, holds
 * the options and the counters that change between calls. Most answers travel back as messages,
 * either a JSON envelope or a bare word, while the platform query returns its text directly.
 * Installation must precede the game's first SDK call, since that call needs the methods to be
 * registered.
 */
#include "Assets/Scripts/SDK/SimulatedNativeSdk.h"

#include <cstdio>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/android/runtime.h"

namespace {

using engine::android::Runtime;
using engine::android::Value;
using Json = nlohmann::ordered_json;

// Must equal the name of the scene object that `NativeSDKMgr::Instance` creates, or the replies
// reach nobody.
constexpr const char* kReceiver = "NativeSDKMgr";
constexpr const char* kTag = "SimulatedSDK";
// JNI signatures: the brackets hold the parameter types and the result type follows, with V for
// void. They must agree with the arguments `TarqSDK` passes.
constexpr const char* kNoArgument = "()V";
constexpr const char* kTextArgument = "(Ljava/lang/String;)V";
constexpr const char* kTextResult = "()Ljava/lang/String;";

// What the native layer remembers between calls.
struct State {
  SimulatedNativeSdkOptions options;
  int logins = 0;
  int orders = 0;
  std::int32_t unread = 0;
};

void SendJson(const std::string& jsonName, const Json& content) {
  Json envelope = Json::object();
  envelope["JsonName"] = jsonName;
  // The record is dumped to text first and then stored as a string, so it is escaped inside the
  // envelope: {"JsonName":"AIHelpUnreadMessageCount","Content":"{\"count\":2}"}. The receiver
  // parses twice to match.
  envelope["Content"] = content.dump();
  Runtime::SendMessage(kReceiver, "JSONFromSDK", envelope.dump());
}

void SendMessage(const std::string& message) {
  Runtime::SendMessage(kReceiver, "MessageFromSDK", message);
}

std::string TextArgument(const std::vector<Value>& args) {
  // A missing argument or one of another type reads as empty text, which `JsonArgument` then turns
  // into null.
  const auto* text = args.empty() ? nullptr : std::get_if<std::string>(&args.front());
  return text != nullptr ? *text : std::string();
}

// The argument's JSON object, or null when it is none.
Json JsonArgument(const std::vector<Value>& args) {
  // The last `false` turns off parse exceptions: bad text gives a discarded value, which is not an
  // object and so ends up as null.
  Json parsed = Json::parse(TextArgument(args), nullptr, false);
  return parsed.is_object() ? parsed : Json();
}

std::string OrderId(int number) {
  char text[16];
  // Pads to eight digits, so 1 becomes "SIM00000001". Even a ten-digit number needs only 14 bytes
  // with the terminator, which fits the buffer.
  std::snprintf(text, sizeof text, "SIM%08d", number);
  return text;
}

void Login(State& s) {
  ++s.logins;
  const auto& o = s.options;
  if (o.loginErrorCode != 0) {
    SendJson("SDKLoginError", Json{{"code", o.loginErrorCode},
                                   {"message", "login failed"},
                                   {"userId", o.userId},
                                   {"deleteDate", nullptr}});
    return;
  }
  // The flags keep their own JSON types because the reply reader converts neither true/false to
  // numbers nor 0/1 to booleans. `isFirstLogin` is true for the first login after an install (1 ==
  // 1) and false from the second on.
  SendJson("SDKLoginSuccess", Json{{"code", 0},
                                   {"message", "success"},
                                   {"platform", o.platform},
                                   {"userId", o.userId},
                                   {"token", o.token},
                                   {"isBindMobile", false},
                                   {"isBindAccount", 0},
                                   {"isGuestAccount", 1},
                                   {"isFirstLogin", s.logins == 1}});
}

void Pay(State& s, const std::vector<Value>& args) {
  const Json request = JsonArgument(args);
  const auto id = request.is_object() ? request.find("tqProductId") : request.end();
  // Leaves without a reply when the product id is absent or not text. This also keeps a null
  // request away from `value` below, which throws on anything but an object.
  if (id == request.end() || !id->is_string()) {
    return;
  }
  const std::string productId = id->get<std::string>();
  // A missing "extInfo" becomes null, and any value given is echoed unchanged in the reply.
  const Json extInfo = request.value("extInfo", Json());
  for (const auto& p : s.options.products) {
    if (p.sku != productId) {
      continue;
    }
    // The number rises only for a matching product, so refused payments leave no gaps. The first
    // product with the sku wins, as the loop returns after replying.
    const std::string order = OrderId(++s.orders);
    SendJson("SDKPaySuccess", Json{{"code", 0},
                                   {"message", "success"},
                                   {"platform", s.options.platform},
                                   {"TQProductId", productId},
                                   {"ExtInfo", extInfo},
                                   {"OrderId", order},
                                   {"PlatformOrderId", "PLATFORM." + order},
                                   {"Sku", p.sku},
                                   {"PriceCurrencyCode", p.currency},
                                   {"PriceAmountMicros", p.priceAmountMicros},
                                   {"DefaultCurrency", p.currency},
                                   {"DefaultAmountMicro", p.priceAmountMicros},
                                   {"VirtualCurrency", "diamond"},
                                   {"VirtualCoinAmount", p.virtualCoinAmount}});
    return;
  }
}

Json Catalogue(const State& s) {
  // Starts as an array so that an empty catalogue is sent as [] and not as null.
  Json list = Json::array();
  for (const auto& p : s.options.products) {
    list.push_back(Json{{"sku", p.sku},
                        {"title", p.title},
                        {"desc", p.desc},
                        {"virtualCoinAmount", p.virtualCoinAmount}});
  }
  return Json{{"SkuList", list}};
}

} // namespace

void InstallSimulatedNativeSdk(const SimulatedNativeSdkOptions& options) {
  // The registered bodies hold this pointer by value, which keeps the state alive after this
  // function returns. Another install makes a new state, with the login and order counts back at
  // 0.
  auto state = std::make_shared<State>();
  state->options = options;
  // Copied out of the options because opening the help chat sets it to 0 while the options stay as
  // configured.
  state->unread = options.unreadMessageCount;

  // Registers `name` with `signature`; the body runs after the call is written to the log.
  auto method = [](const std::string& name, const char* signature, auto body) {
    Runtime::RegisterActivityMethod(
        name, signature, [name, body](const std::vector<Value>& args) -> Value {
          Runtime::WriteSystemLog(engine::android::LogPriority::Info, kTag,
                                  args.empty() ? name : name + " " + TextArgument(args));
          return body(args);
        });
  };
  auto reply = [](auto action) {
    // Adapts an action without arguments or result to the shape the bridge expects, answering with
    // an empty value.
    return [action](const std::vector<Value>&) -> Value {
      action();
      return Value{};
    };
  };
  auto report = [](const std::vector<Value>&) -> Value { return Value{}; };

  method("SDKInit", kNoArgument, reply([] { SendMessage("SDKInitSuccess"); }));
  method("SDKLogin", kNoArgument, reply([state] { Login(*state); }));
  method("SDKLogout", kNoArgument, reply([] { SendMessage("BackToLogin"); }));
  method("SDKPay", kTextArgument, [state](const std::vector<Value>& args) -> Value {
    Pay(*state, args);
    return Value{};
  });
  method("QueryInventory", kNoArgument,
         reply([state] { SendJson("QueryInventory", Catalogue(*state)); }));
  // Sends no message; the change shows in the next count reply, which carries 0.
  method("ShowAIHelp", kNoArgument, reply([state] { state->unread = 0; }));
  method("GetAIHelpUnreadMessageCount", kNoArgument, reply([state] {
           // The double braces make an object; a single pair would build the array ["count", 2].
           SendJson("AIHelpUnreadMessageCount", Json{{"count", state->unread}});
         }));
  method("ShowRewardedAD", kTextArgument, [state](const std::vector<Value>&) -> Value {
    if (state->options.rewardedADOpen) {
      SendMessage("RewardADSucceedToShow");
      SendMessage("RewardADClose");
    } else {
      SendMessage("RewardADNotOpen");
    }
    return Value{};
  });
  // These four take one text, and the three below take none. Either way the call is only logged
  // and nothing is sent back.
  for (const char* event : {"OnCreateRole", "OnEnterServer", "OnUpdateUserInfo", "OnLevelUp"}) {
    method(event, kTextArgument, report);
  }
  for (const char* event : {"OnClickBuy", "OnTutorialCompleted", "ShowCustomerCenter"}) {
    method(event, kNoArgument, report);
  }
  method("OpenGameReview", kNoArgument,
         reply([state] { SendMessage(state->options.reviewAnswer); }));
  method("GetPlatform", kTextResult, [state](const std::vector<Value>&) -> Value {
    // Names the string alternative of the variant outright, so the choice does not rest on a
    // conversion.
    return Value{std::in_place_type<std::string>, state->options.platform};
  });
}
