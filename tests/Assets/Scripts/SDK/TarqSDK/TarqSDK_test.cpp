/*
 * Sends replies to the SDK client the way the native layer does and follows them to the callbacks,
 * the cache, the event bus and the log. A request stores its callbacks in slots and calls an
 * activity method; a queued reply is handled in the next player.Step(), where it runs its slot's
 * callback and is then cached by kind. An account change has no slot: it is cached first and then
 * raises an event. Bare messages run a callback or raise an event without filling the cache. Bad
 * replies are dropped one by one, so later replies in the same frame still arrive.
 */
#include "Assets/Scripts/SDK/TarqSDK/TarqSDK.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/SDK/NativeSDKMgr.h"
#include "engine/android/java_error.h"
#include "engine/core/errors.h"
#include "tests/Assets/Scripts/SDK/SdkTestSupport.h"

namespace {

using engine::android::Runtime;
using engine::android::Value;
using sdk_testing::Envelope;
using Strings = std::vector<std::string>;

// Gives absent text a visible marker, so that a recorded line tells it apart from an empty string.
std::string Text(const std::optional<std::string>& text) {
  return text.value_or("(absent)");
}

// A client on the shared component, whose five reply slots note what they receive.
class TarqSDKTest : public sdk_testing::SdkTest {
protected:
  void SetUp() override {
    // Has to run first: it resets the runtime and registers the activity methods that the requests
    // below call.
    SdkTest::SetUp();
    mgr = NativeSDKMgr::Instance();
    mgr->InitSDK([this] { received.push_back("init"); });
    sdk = mgr->GetTarqSDK();
    sdk->Login(
        [this](const std::shared_ptr<TarqSDK_LoginSuccessData>& d) {
          // A reply whose content is the text null delivers a null record to this slot, so it is
          // checked here. The other recording callbacks read through the pointer, so tests must
          // not send such content to them.
          Note(d, d ? "login " + Text(d->userId) : "login (null)");
        },
        [this](const std::shared_ptr<TarqSDK_LoginErrorData>& d) {
          Note(d, "loginError " + std::to_string(d->code));
        });
    sdk->OnQueryInventory([this](const std::shared_ptr<TarqSDK_ProductSKUList>& d) {
      // An absent list is noted as 0, the same as an empty one.
      Note(d, "inventory " + std::to_string(d->SkuList ? d->SkuList->size() : 0));
    });
    sdk->Pay("p", "e", [this](const std::shared_ptr<TarqSDK_PaySuccessData>& d) {
      Note(d, "pay " + Text(d->TQProductId) + " " + std::to_string(d->code));
    });
    sdk->OnGetAIHelpUnreadMessageCount(
        [this](const std::shared_ptr<TarqSDK_AIHelpUnreadMessageCountData>& d) {
          Note(d, "count " + std::to_string(d->count));
        });
    // Drops the calls made while filling the slots, so that a test sees only its own requests.
    TakeCalls();
  }

  // Keeps the record itself besides its description, so that a test can compare it with the cached
  // object by identity.
  void Note(std::shared_ptr<TarqSDK_BaseData> record, std::string what) {
    lastRecord = std::move(record);
    received.push_back(std::move(what));
  }

  std::shared_ptr<NativeSDKMgr> mgr;
  // The client as it was after SetUp. InitSDK gives the manager a new one, so a test that calls it
  // again must fetch the client from the manager.
  std::shared_ptr<TarqSDK> sdk;
  // One line for each callback that ran, in order. It is not cleared by a step, so tests that run
  // through a table clear it themselves.
  Strings received;
  std::shared_ptr<TarqSDK_BaseData> lastRecord;
};

TEST_F(TarqSDKTest, EachRequestCallsItsMethodWithItsArgument) {
  struct Case {
    const char* name;
    std::function<void(TarqSDK&)> request;
    std::string call; // method, then the argument text
    const char* signature;
  };
  // Absent text must be written as a JSON null with its key kept, not left out, as the rows using
  // it expect.
  const std::optional<std::string> absent;
  // The argument text is compared whole, so the order of the keys counts too. Events use different
  // parts of the same arguments: CreateRole leaves out the level 9, EnterServer includes it,
  // UpdateUserInfo sends just the nickname with its quote escaped, and LevelUp sends the bare text
  // -12 instead of a JSON object.
  const Case cases[] = {
      {"Init", [](TarqSDK& s) { s.Init(nullptr); }, "SDKInit", "()V"},
      {"Login", [](TarqSDK& s) { s.Login(nullptr, nullptr); }, "SDKLogin", "()V"},
      {"Logout", [](TarqSDK& s) { s.Logout(); }, "SDKLogout", "()V"},
      {"Pay", [](TarqSDK& s) { s.Pay("tq1", "ext", nullptr); },
       R"(SDKPay {"tqProductId":"tq1","extInfo":"ext"})", "(Ljava/lang/String;)V"},
      {"Pay absent", [&](TarqSDK& s) { s.Pay("tq1", absent, nullptr); },
       R"(SDKPay {"tqProductId":"tq1","extInfo":null})", "(Ljava/lang/String;)V"},
      {"OnQueryInventory", [](TarqSDK& s) { s.OnQueryInventory(nullptr); }, "QueryInventory",
       "()V"},
      {"OnShowAIHelp", [](TarqSDK& s) { s.OnShowAIHelp(); }, "ShowAIHelp", "()V"},
      {"OnGetAIHelpUnreadMessageCount",
       [](TarqSDK& s) { s.OnGetAIHelpUnreadMessageCount(nullptr); }, "GetAIHelpUnreadMessageCount",
       "()V"},
      {"ShowRewardedAD", [](TarqSDK& s) { s.ShowRewardedAD("ext", "ad1"); },
       R"(ShowRewardedAD {"adName":"ad1","extInfo":"ext"})", "(Ljava/lang/String;)V"},
      {"ShowCustomerCenter", [](TarqSDK& s) { s.ShowCustomerCenter(); }, "ShowCustomerCenter",
       "()V"},
      {"ShowGameReview", [](TarqSDK& s) { s.ShowGameReview(); }, "OpenGameReview", "()V"},
      {"CreateRole",
       [](TarqSDK& s) { s.SendEvent(SDKSendEventEnum::CreateRole, "s1", "g1", "n1", 9); },
       R"(OnCreateRole {"serverId":"s1","gameUserId":"g1","nickname":"n1"})",
       "(Ljava/lang/String;)V"},
      {"EnterServer",
       [&](TarqSDK& s) { s.SendEvent(SDKSendEventEnum::EnterServer, "s1", absent, "n1", 9); },
       R"(OnEnterServer {"serverId":"s1","gameUserId":null,"nickname":"n1","level":9})",
       "(Ljava/lang/String;)V"},
      {"UpdateUserInfo",
       [](TarqSDK& s) { s.SendEvent(SDKSendEventEnum::UpdateUserInfo, "s1", "g1", "名\"前", 9); },
       R"(OnUpdateUserInfo {"nickname":"名\"前"})", "(Ljava/lang/String;)V"},
      {"LevelUp", [](TarqSDK& s) { s.SendEvent(SDKSendEventEnum::LevelUp, "s1", "g1", "n1", -12); },
       "OnLevelUp -12", "(Ljava/lang/String;)V"},
      {"BuyItem", [](TarqSDK& s) { s.SendEvent(SDKSendEventEnum::BuyItem, "s", "g", "n", 1); },
       "OnClickBuy", "()V"},
      {"TutorialCompleted",
       [](TarqSDK& s) { s.SendEvent(SDKSendEventEnum::TutorialCompleted, "s", "g", "n", 1); },
       "OnTutorialCompleted", "()V"},
  };
  // With the methods in place a request logs nothing; without them each is still made once,
  // and its failure is one error entry naming the method.
  for (const bool registered : {true, false}) {
    // The pass with the methods has to come first, because the reset removes them and nothing in
    // the loop registers them again.
    if (!registered) {
      Runtime::Reset();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (registered ? "" : " without the method"));
      logged.clear();
      // A new client for each row keeps the callbacks of one request from reaching the next, and
      // leaves the fixture's client alone.
      TarqSDK client;
      c.request(client);
      // Copied before TakeCalls, which clears the recorded calls and does not return their
      // signatures.
      const auto calls = Runtime::ActivityCalls();
      ASSERT_EQ(TakeCalls(), Strings{c.call});
      EXPECT_EQ(calls[0].signature, c.signature);
      if (registered) {
        EXPECT_TRUE(logged.empty()) << logged[0];
        continue;
      }
      // "OnLevelUp -12" gives "OnLevelUp". For "SDKInit" there is no space, find returns npos, and
      // substr takes the whole text.
      const std::string method = c.call.substr(0, c.call.find(' '));
      ASSERT_EQ(logged.size(), 1U);
      // Finding the text at position 0 makes this a test of the line's beginning; whatever follows
      // the Java error's name is left open.
      EXPECT_EQ(logged[0].rfind("Error: Call '" + method +
                                    "' on android main activity failed with error "
                                    ":AndroidJavaException: java.lang.NoSuchMethodError",
                                0),
                0U)
          << logged[0];
    }
  }

  TarqSDK client;
  // An event value that is not handled makes no activity call at all, rather than ending up at
  // some other event's method.
  client.SendEvent(static_cast<SDKSendEventEnum>(6), "s", "g", "n", 1);
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(TarqSDKTest, EachJsonReplyCallsItsSlotThenFillsItsCache) {
  struct Case {
    const char* jsonName;
    const char* content;
    TarqSDKDataEnum kind;
    Strings received;
    Strings events;
  };
  const Case cases[] = {
      {"SDKLoginSuccess", R"({"userId":"u1"})", TarqSDKDataEnum::LoginSuccess, {"login u1"}, {}},
      {"SDKLoginError", R"({"code":3})", TarqSDKDataEnum::LoginError, {"loginError 3"}, {}},
      {"QueryInventory",
       R"({"SkuList":[{"sku":"a"},{"sku":"b"}]})",
       TarqSDKDataEnum::QueryInventory,
       {"inventory 2"},
       {}},
      {"SDKPaySuccess",
       R"({"TQProductId":"p1","code":0})",
       TarqSDKDataEnum::PaySuccess,
       {"pay p1 0"},
       {}},
      {"AIHelpUnreadMessageCount",
       R"({"count":4})",
       TarqSDKDataEnum::AIHelpUnreadMessageCount,
       {"count 4"},
       {}},
      {"OnLoginAccountChanged",
       R"({"userId":"u2"})",
       TarqSDKDataEnum::OnLoginAccountChanged,
       {},
       {"BackToLogin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jsonName);
    received.clear();
    events.clear();
    // Cleared so that a row cannot be compared with the record of the row before it.
    lastRecord = nullptr;
    SendJson(Envelope(c.jsonName, c.content));
    player.Step();
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(events, c.events);
    const auto cached = sdk->GetSDKJsonData(c.kind);
    ASSERT_NE(cached, nullptr);
    // The account change has no callback slot, so there is no delivered record to compare; its row
    // relies on the event and the filled cache.
    if (!c.received.empty()) {
      // Compares pointers, not contents: the cache shares the object that the callback received,
      // so a change made to it in a callback would show in the cache as well.
      EXPECT_EQ(cached, lastRecord);
    }
  }
  auto account = std::dynamic_pointer_cast<TarqSDK_OnLoginAccountChanged>(
      sdk->GetSDKJsonData(TarqSDKDataEnum::OnLoginAccountChanged));
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->userId, "u2");
  // None of the replies above belongs to this kind, so its entry is still empty.
  EXPECT_EQ(sdk->GetSDKJsonData(TarqSDKDataEnum::IsRewardedADOpen), nullptr);
  EXPECT_TRUE(logged.empty()) << logged[0];

  // A later reply of a kind replaces the cached one; the slot stays set.
  received.clear();
  SendJson(Envelope("SDKLoginSuccess", R"({"userId":"u3"})"));
  player.Step();
  EXPECT_EQ(received, Strings{"login u3"});
  EXPECT_EQ(std::dynamic_pointer_cast<TarqSDK_LoginSuccessData>(
                sdk->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess))
                ->userId,
            "u3");
}

TEST_F(TarqSDKTest, CallbacksSeeThePreviousReplyAndListenersTheNewAccount) {
  Strings seen;
  // Reads the cache at the moment of the call, which lets a callback record what game code would
  // find there while a reply is being handled.
  auto cachedLogin = [this] {
    auto d = std::dynamic_pointer_cast<TarqSDK_LoginSuccessData>(
        sdk->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess));
    return d ? Text(d->userId) : "(none)";
  };
  sdk->Login(
      [&](const std::shared_ptr<TarqSDK_LoginSuccessData>&) { seen.push_back(cachedLogin()); },
      nullptr);
  AOTEventMgr::AddListener(AOTEventName::BackToLogin, AOTEventMgr::Callback([&] {
                             auto d = std::dynamic_pointer_cast<TarqSDK_OnLoginAccountChanged>(
                                 sdk->GetSDKJsonData(TarqSDKDataEnum::OnLoginAccountChanged));
                             seen.push_back("account " + (d ? Text(d->userId) : "(none)"));
                           }));

  // All four are queued before the step and handled in this order within one frame.
  SendJson(Envelope("SDKLoginSuccess", R"({"userId":"u1"})"));
  SendJson(Envelope("SDKLoginSuccess", R"({"userId":"u2"})"));
  SendJson(Envelope("OnLoginAccountChanged", R"({"userId":"u9"})"));
  SendMessage("BackToLogin");
  player.Step();
  // The login callback runs before its reply is cached: at u1 the cache is empty, and at u2 it
  // still holds u1. The account listener runs after caching and sees u9 at once. The bare message
  // then raises the same event without touching the cache, so u9 is seen again.
  EXPECT_EQ(seen, (Strings{"(none)", "u1", "account u9", "account u9"}));
  EXPECT_EQ(cachedLogin(), "u2");
  EXPECT_EQ(events, (Strings{"BackToLogin", "BackToLogin"}));
}

TEST_F(TarqSDKTest, BareMessagesRunTheInitCallbackOrRaiseTheirEvent) {
  struct Case {
    const char* message;
    Strings received;
    Strings events;
  };
  // Messages match by their exact text: another letter case or a trailing space makes them
  // unknown. "GameReviewResultOK" is the name of an event and not of a message, so sending it
  // raises nothing, while both "GameReview_Good" and "GameReview_Help" lead to that event.
  const Case cases[] = {
      {"SDKInitSuccess", {"init"}, {}},
      {"BackToLogin", {}, {"BackToLogin"}},
      {"RewardADNotOpen", {}, {"RewardADNotOpen"}},
      {"RewardADFailedToShow", {}, {"RewardADFailedToShow"}},
      {"RewardADSucceedToShow", {}, {"RewardADSucceedToShow"}},
      {"RewardADClose", {}, {"RewardADClose"}},
      {"RewardADClick", {}, {"RewardADClick"}},
      {"GameReview_Good", {}, {"GameReviewResultOK"}},
      {"GameReview_Help", {}, {"GameReviewResultOK"}},
      {"GameReview_Fail", {}, {}},
      {"GameReview_No", {}, {}},
      {"GameReviewResultOK", {}, {}},
      {"backtologin", {}, {}},
      {"BackToLogin ", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    received.clear();
    events.clear();
    SendMessage(c.message);
    player.Step();
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(events, c.events);
  }
  // Unknown messages, the empty one included, are ignored without a log entry.
  EXPECT_TRUE(logged.empty()) << logged[0];
}

TEST_F(TarqSDKTest, PaySuccessMessageGivesAnEmptyRecordAndCachesNothing) {
  // This message carries no content, so the callback gets a record with its defaults: the product
  // is absent and the code is 0, noted as "pay (absent) 0".
  SendMessage("SDKPaySuccessMessage");
  player.Step();
  EXPECT_EQ(received, Strings{"pay (absent) 0"});
  auto record = std::dynamic_pointer_cast<TarqSDK_PaySuccessData>(lastRecord);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->OrderId, std::nullopt);
  EXPECT_EQ(record->VirtualCoinAmount, 0);
  // The payment is not available from the cache afterwards; the callback is the one place where it
  // shows up.
  EXPECT_EQ(sdk->GetSDKJsonData(TarqSDKDataEnum::PaySuccess), nullptr);

  received.clear();
  // An empty callback takes the place of the recording one, and the message must then pass without
  // an attempt to call it.
  sdk->Pay("p", "e", nullptr);
  SendMessage("SDKPaySuccessMessage");
  player.Step();
  EXPECT_TRUE(received.empty());
}

TEST_F(TarqSDKTest, NullContentGivesAnAbsentRecord) {
  // Here "Content" is present and holds the text null, which decodes to a null record. Leaving
  // "Content" out is an error instead, as the table of bad replies shows.
  SendJson(Envelope("SDKLoginSuccess", "null"));
  SendJson(Envelope("OnLoginAccountChanged", "null"));
  player.Step();
  // The callback still runs, with a null pointer, so a login callback has to check its argument.
  EXPECT_EQ(received, Strings{"login (null)"});
  // The event is raised even though the reply names no account, so a listener may find nothing in
  // the cache.
  EXPECT_EQ(events, Strings{"BackToLogin"});
  EXPECT_EQ(sdk->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess), nullptr);
  EXPECT_EQ(sdk->GetSDKJsonData(TarqSDKDataEnum::OnLoginAccountChanged), nullptr);
  EXPECT_TRUE(logged.empty()) << logged[0];
}

TEST_F(TarqSDKTest, ABadReplyIsDroppedAndTheNextOneIsHandled) {
  // The three outcomes in the log: no entry for what is simply ignored, one fixed error line for
  // an envelope that is JSON null, and one exception line for text or values that cannot be read.
  enum class Log { None, Empty, Exception };
  struct Case {
    const char* name;
    std::string text;
    Log log;
  };
  // The name decides whether "Content" matters. A known name without "Content" is an exception,
  // but an unknown or absent name is ignored in silence, even when "Content" is missing too.
  const Case cases[] = {
      {"not JSON", "SDKLoginSuccess", Log::Exception},
      {"truncated", R"({"JsonName":"SDKLoginSuccess")", Log::Exception},
      {"JSON null", "null", Log::Empty},
      {"empty text", "", Log::None},
      {"envelope of the wrong type", "[]", Log::Exception},
      {"name of the wrong type", R"({"JsonName":1,"Content":"{}"})", Log::Exception},
      {"Content of the wrong type", R"({"JsonName":"SDKLoginSuccess","Content":{}})",
       Log::Exception},
      {"absent Content", R"({"JsonName":"SDKLoginSuccess"})", Log::Exception},
      {"absent Content of an account change", R"({"JsonName":"OnLoginAccountChanged"})",
       Log::Exception},
      {"Content not JSON", Envelope("SDKLoginSuccess", "{"), Log::Exception},
      {"wrong field type", Envelope("SDKLoginSuccess", R"({"code":"0"})"), Log::Exception},
      {"wrong field type in an account change",
       Envelope("OnLoginAccountChanged", R"({"isBindAccount":true})"), Log::Exception},
      {"null for a number", Envelope("AIHelpUnreadMessageCount", R"({"count":null})"),
       Log::Exception},
      {"name in another case", Envelope("sdkLoginSuccess", R"({"userId":"x"})"), Log::None},
      {"absent name", R"({"Content":"{}"})", Log::None},
      {"unknown name without Content", R"({"JsonName":"Other"})", Log::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    events.clear();
    logged.clear();
    // From the second row on, the cache holds the "next" login of the row before, so the check
    // compares with the earlier entry and not with null.
    const auto before = sdk->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess);
    SendJson(c.text);
    player.Step();
    EXPECT_TRUE(received.empty()) << received[0];
    EXPECT_TRUE(events.empty()) << events[0];
    EXPECT_EQ(sdk->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess), before);
    // No usable reply of these two kinds is sent anywhere in this test, so both stay empty through
    // all rows.
    EXPECT_EQ(sdk->GetSDKJsonData(TarqSDKDataEnum::OnLoginAccountChanged), nullptr);
    EXPECT_EQ(sdk->GetSDKJsonData(TarqSDKDataEnum::AIHelpUnreadMessageCount), nullptr);
    switch (c.log) {
    case Log::None:
      EXPECT_TRUE(logged.empty()) << logged[0];
      break;
    case Log::Empty:
      EXPECT_EQ(logged, Strings{"Error: SDK JSON解析为空"});
      break;
    case Log::Exception:
      ASSERT_EQ(logged.size(), 1U);
      EXPECT_EQ(logged[0].rfind("Exception: ", 0), 0U) << logged[0];
      break;
    }

    // The same frame's next reply is handled as usual.
    SendJson(c.text);
    // Queued behind a second copy of the bad reply, so it arrives only if the failure does not
    // stop the handling of the frame.
    SendJson(Envelope("SDKLoginSuccess", R"({"userId":"next"})"));
    player.Step();
    EXPECT_EQ(received, Strings{"login next"});
    sdk->Login( // the same recording slot, to keep the table's rows independent
        [this](const std::shared_ptr<TarqSDK_LoginSuccessData>& d) {
          Note(d, d ? "login " + Text(d->userId) : "login (null)");
        },
        nullptr);
  }
}

TEST_F(TarqSDKTest, AnUnusableReplyOfAnySizeIsDroppedWithAShortLogLine) {
  // 100,000 arrays nested in each other. A reader that recursed once per level without a limit
  // could exhaust the stack, so such a reply has to be refused for its depth.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 1 << 20 makes 1,048,576 digits, used below both as a text and as a number far beyond any
  // integer field.
  const std::string huge(1 << 20, '7');
  struct Case {
    const char* name;
    std::string text;
    const char* said; // a part of the log line
  };
  // The second row hides the nesting under a key the record does not have: skipping an unknown key
  // does not exempt its value from the depth limit. In the rows for integer fields, the log has to
  // name the key.
  const Case cases[] = {
      {"deep nesting as the reply kind", R"({"JsonName":)" + deep + "}", "deeper"},
      {"deep nesting under an unknown key", Envelope("SDKLoginSuccess", R"({"x":)" + deep + "}"),
       "deeper"},
      {"a long text in an integer field",
       Envelope("SDKLoginSuccess", R"({"code":")" + huge + R"("})"), "'code'"},
      {"a long number in an integer field",
       Envelope("AIHelpUnreadMessageCount", R"({"count":)" + huge + "}"), "'count'"},
      {"a long text without its end", R"({"JsonName":")" + huge, "not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    logged.clear();
    SendJson(c.text);
    SendJson(Envelope("SDKLoginSuccess", R"({"userId":"next"})"));
    player.Step();
    EXPECT_EQ(received, Strings{"login next"});
    ASSERT_EQ(logged.size(), 1U);
    // Failure output is cut to 200 characters, so that a failing check does not print a reply of a
    // megabyte.
    EXPECT_EQ(logged[0].rfind("Exception: FormatException: SDK reply", 0), 0U)
        << logged[0].substr(0, 200);
    EXPECT_NE(logged[0].find(c.said), std::string::npos) << logged[0].substr(0, 200);
    // The log line must give the cause without quoting the reply, whose size would otherwise pass
    // straight into the log.
    EXPECT_LT(logged[0].size(), 300U) << logged[0].substr(0, 200);
  }
}

TEST_F(TarqSDKTest, AThrowingCallbackEndsItsReplyBeforeTheCache) {
  int calls = 0;
  sdk->Login(
      [&](const std::shared_ptr<TarqSDK_LoginSuccessData>&) {
        // Just the first call throws, so the second reply shows whether handling goes on after a
        // failure.
        if (++calls == 1) {
          throw engine::InvalidOperationError("game code failed");
        }
      },
      nullptr);
  SendJson(Envelope("SDKLoginSuccess", R"({"userId":"u1"})"));
  SendJson(Envelope("SDKLoginSuccess", R"({"userId":"u2"})"));
  player.Step();
  // Both replies were queued for the same step: the exception was logged, did not leave Step, and
  // did not hold back the second reply.
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_NE(logged[0].find("game code failed"), std::string::npos) << logged[0];
  // Comes from the second reply, whose callback returned normally.
  EXPECT_EQ(std::dynamic_pointer_cast<TarqSDK_LoginSuccessData>(
                sdk->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess))
                ->userId,
            "u2");
}

TEST_F(TarqSDKTest, TheLatestRequestOfAKindOwnsItsSlot) {
  // Two payments before any reply: both replies go to the second callback.
  Strings paid;
  sdk->Pay("a", "1",
           [&](const std::shared_ptr<TarqSDK_PaySuccessData>&) { paid.push_back("first"); });
  sdk->Pay("b", "2",
           [&](const std::shared_ptr<TarqSDK_PaySuccessData>&) { paid.push_back("second"); });
  // Replies are not matched to requests by product. The answer for "a" also goes to the callback
  // passed with "b", so game code must read TQProductId to know what was paid.
  SendJson(Envelope("SDKPaySuccess", R"({"TQProductId":"a"})"));
  SendJson(Envelope("SDKPaySuccess", R"({"TQProductId":"b"})"));
  // An empty count callback clears the slot: the reply is only cached.
  sdk->OnGetAIHelpUnreadMessageCount(nullptr);
  SendJson(Envelope("AIHelpUnreadMessageCount", R"({"count":7})"));
  player.Step();
  EXPECT_EQ(paid, (Strings{"second", "second"}));
  EXPECT_TRUE(received.empty()) << received[0];
  EXPECT_EQ(std::dynamic_pointer_cast<TarqSDK_AIHelpUnreadMessageCountData>(
                sdk->GetSDKJsonData(TarqSDKDataEnum::AIHelpUnreadMessageCount))
                ->count,
            7);

  // A request whose activity call fails still replaces its callbacks.
  Runtime::RegisterActivityMethod("SDKLogin", "()V", [](const std::vector<Value>&) -> Value {
    // The Java exception is not passed on to the caller of Login; it ends up as the single log
    // entry checked below.
    throw engine::android::JavaError("java.lang.IllegalStateException: offline");
  });
  logged.clear();
  Strings failed;
  // The null success callback replaces the fixture's recording one, so the login reply sent below
  // reaches no callback.
  sdk->Login(nullptr,
             [&](const std::shared_ptr<TarqSDK_LoginErrorData>&) { failed.push_back("new"); });
  ASSERT_EQ(logged.size(), 1U);
  SendJson(Envelope("SDKLoginError", R"({"code":1})"));
  SendJson(Envelope("SDKLoginSuccess", R"({"userId":"u"})"));
  player.Step();
  EXPECT_EQ(failed, Strings{"new"});
  EXPECT_TRUE(received.empty()) << received[0];
  // A reply without a callback is still cached, so game code can fetch it later.
  EXPECT_NE(sdk->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess), nullptr);
}

TEST_F(TarqSDKTest, GetPlatformAsksUntilItHasANonEmptyAnswer) {
  // Handed out in order, one for each call that reaches the activity: a null, an empty text, and
  // then two different names that show whether a later call asked again.
  std::vector<Value> answers = {Value{}, Value{std::string()}, Value{std::string("GooglePlay")},
                                Value{std::string("Other")}};
  std::size_t asked = 0;
  Runtime::RegisterActivityMethod("GetPlatform", "()Ljava/lang/String;",
                                  [&](const std::vector<Value>&) { return answers[asked++]; });
  // The null and the empty answer are returned as they are but not kept, so the next call asks the
  // activity again.
  EXPECT_EQ(sdk->GetPlatform(), std::nullopt);
  EXPECT_EQ(sdk->GetPlatform(), std::string());
  EXPECT_EQ(sdk->GetPlatform(), "GooglePlay");
  // Answered from what the client remembered. Another question to the activity would have returned
  // "Other".
  EXPECT_EQ(sdk->GetPlatform(), "GooglePlay");
  // Four calls to GetPlatform led to three questions, since the third answer was the first that
  // was not empty.
  EXPECT_EQ(asked, 3U);
  EXPECT_EQ(TakeCalls(), (Strings{"GetPlatform", "GetPlatform", "GetPlatform"}));

  // A new client asks again.
  mgr->InitSDK(nullptr);
  // Fetched through the manager, because the fixture's pointer still refers to the earlier client,
  // which remembers "GooglePlay".
  EXPECT_EQ(mgr->GetTarqSDK()->GetPlatform(), "Other");
  EXPECT_EQ(asked, 4U);
}

} // namespace
