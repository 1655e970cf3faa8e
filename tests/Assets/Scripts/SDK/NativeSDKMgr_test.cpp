/*
 * Drives the SDK manager singleton against a simulated Android activity and checks what reaches
 * Java, what comes back and what gets logged. Outgoing requests are recorded by the runtime, and
 * TakeCalls returns that record and empties it, so each check sees only the calls made since the
 * previous one. Incoming replies are posted with SendJson or SendMessage and take effect once
 * player.Step runs a frame. Errors collect in logged. Most tests turn on whether InitSDK has run,
 * since it creates the client that holds callbacks and cached replies.
 */
#include "Assets/Scripts/SDK/NativeSDKMgr.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/android/java_error.h"
#include "engine/core/scene.h"
#include "tests/Assets/Scripts/SDK/SdkTestSupport.h"

namespace {

using engine::android::Runtime;
using engine::android::Value;
using sdk_testing::Envelope;
using Strings = std::vector<std::string>;

class NativeSDKMgrTest : public sdk_testing::SdkTest {};

TEST_F(NativeSDKMgrTest, InstanceLivesOnItsOwnPersistentObjectUntilDestroyed) {
  auto mgr = NativeSDKMgr::Instance();
  EXPECT_EQ(NativeSDKMgr::Instance(), mgr);
  auto object = mgr->Owner();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Name(), "NativeSDKMgr");
  EXPECT_TRUE(object->IsPersistent());
  // Counting by name catches a second Instance call that creates another object, which would make
  // this 2.
  int named = 0;
  for (const auto& o : engine::AllSceneObjects()) {
    named += o->Name() == "NativeSDKMgr" ? 1 : 0;
  }
  EXPECT_EQ(named, 1);

  // A component placed elsewhere is never adopted.
  engine::SceneObject::Create("Other")->AddComponent<NativeSDKMgr>();
  EXPECT_EQ(NativeSDKMgr::Instance(), mgr);

  // The old manager gets a client first, so the null client on the fresh one shows that the client
  // went with the destroyed object.
  mgr->InitSDK(nullptr);
  ASSERT_NE(mgr->GetTarqSDK(), nullptr);
  engine::Destroy(object);
  player.Step();
  auto fresh = NativeSDKMgr::Instance();
  EXPECT_NE(fresh, mgr);
  EXPECT_EQ(fresh->GetTarqSDK(), nullptr);
  // Drops the SDKInit recorded above; otherwise the emptiness check after Login would fail.
  TakeCalls();
  fresh->Login(nullptr, nullptr);
  EXPECT_TRUE(TakeCalls().empty());
}

// The same table of requests runs twice, first without a client and then with one, so the silence
// of the first pass can't come from a broken request.
TEST_F(NativeSDKMgrTest, RequestsPassOnlyAfterInitSDK) {
  struct Case {
    // Expected record: the Java method name, then its arguments separated by spaces. LevelUp with
    // level 30 gives "OnLevelUp 30"; the three strings are not passed on.
    const char* call;
    std::function<void(NativeSDKMgr&)> request;
  };
  int callbacks = 0;
  // The generic parameter lets one counter serve callbacks with different data types.
  auto count = [&callbacks](const auto&) { ++callbacks; };
  const Case cases[] = {
      {"SDKLogin", [&](NativeSDKMgr& m) { m.Login(count, count); }},
      {"SDKLogout", [](NativeSDKMgr& m) { m.Logout(); }},
      {R"(SDKPay {"tqProductId":"sku1","extInfo":"e"})",
       [&](NativeSDKMgr& m) { m.Pay("sku1", "e", count); }},
      {"QueryInventory", [&](NativeSDKMgr& m) { m.QueryInventory(count); }},
      {"ShowAIHelp", [](NativeSDKMgr& m) { m.ShowAIHelp(); }},
      {"GetAIHelpUnreadMessageCount", [](NativeSDKMgr& m) { m.GetAIHelpUnreadMessageCount(); }},
      {R"(ShowRewardedAD {"adName":"ad","extInfo":"x"})",
       [](NativeSDKMgr& m) { m.ShowRewardedAD("x", "ad"); }},
      {"OnLevelUp 30",
       [](NativeSDKMgr& m) { m.SendEvent(SDKSendEventEnum::LevelUp, "s", "g", "n", 30); }},
  };
  auto mgr = NativeSDKMgr::Instance();
  for (const Case& c : cases) {
    c.request(*mgr);
  }
  SendJson(Envelope("SDKLoginSuccess", "{}"));
  SendMessage("SDKPaySuccessMessage");
  player.Step();
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(logged.empty()) << logged[0];
  EXPECT_EQ(callbacks, 0);

  // Only CallSDK passes without a client.
  mgr->CallSDK("Custom", {std::string("a"), 5, std::any()});
  // Copied before TakeCalls empties the record, because the signature is checked afterwards.
  const auto custom = Runtime::ActivityCalls();
  EXPECT_EQ(TakeCalls(), Strings{"Custom a 5 null"});
  // The signature is built from the arguments: a string gives Ljava/lang/String;, 5 gives I, and
  // the empty any gives Ljava/lang/Object; and is passed as null.
  EXPECT_EQ(custom[0].signature, "(Ljava/lang/String;ILjava/lang/Object;)V");

  mgr->InitSDK(nullptr);
  EXPECT_EQ(TakeCalls(), Strings{"SDKInit"});
  EXPECT_EQ(mgr->GetTarqSDK()->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    c.request(*mgr);
    EXPECT_EQ(TakeCalls(), Strings{c.call});
  }
  // The replies sent before InitSDK are gone with their frame; a new one reaches the client.
  SendJson(Envelope("SDKLoginSuccess", "{}"));
  player.Step();
  // Only the login success callback registered in the second pass fires; the pay and inventory
  // callbacks share the counter but get no reply.
  EXPECT_EQ(callbacks, 1);
  EXPECT_NE(mgr->GetTarqSDK()->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess), nullptr);
}

TEST_F(NativeSDKMgrTest, InitSDKReplacesTheClientWithItsCallbacksAndCache) {
  auto mgr = NativeSDKMgr::Instance();
  EXPECT_EQ(mgr->GetTarqSDK(), nullptr);
  Strings inits;
  mgr->InitSDK([&] { inits.push_back("first"); });
  auto first = mgr->GetTarqSDK();
  SendMessage("SDKInitSuccess");
  SendJson(Envelope("AIHelpUnreadMessageCount", R"({"count":1})"));
  player.Step();
  EXPECT_EQ(inits, Strings{"first"});
  EXPECT_NE(first->GetSDKJsonData(TarqSDKDataEnum::AIHelpUnreadMessageCount), nullptr);

  mgr->InitSDK([&] { inits.push_back("second"); });
  auto second = mgr->GetTarqSDK();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetSDKJsonData(TarqSDKDataEnum::AIHelpUnreadMessageCount), nullptr);
  SendMessage("SDKInitSuccess");
  player.Step();
  // If the first callback were still attached, the second SDKInitSuccess would add another
  // "first".
  EXPECT_EQ(inits, (Strings{"first", "second"}));
  EXPECT_EQ(TakeCalls(), (Strings{"SDKInit", "SDKInit"}));
}

TEST_F(NativeSDKMgrTest, TheFacadeCountRequestClearsTheCountCallback) {
  auto mgr = NativeSDKMgr::Instance();
  mgr->InitSDK(nullptr);
  int called = 0;
  mgr->GetTarqSDK()->OnGetAIHelpUnreadMessageCount(
      [&](const std::shared_ptr<TarqSDK_AIHelpUnreadMessageCountData>&) { ++called; });
  // This request takes no callback and displaces the one registered just above. The reply is still
  // cached, so only the notification is lost.
  mgr->GetAIHelpUnreadMessageCount();
  SendJson(Envelope("AIHelpUnreadMessageCount", R"({"count":3})"));
  player.Step();
  EXPECT_EQ(called, 0);
  EXPECT_NE(mgr->GetTarqSDK()->GetSDKJsonData(TarqSDKDataEnum::AIHelpUnreadMessageCount), nullptr);
}

TEST_F(NativeSDKMgrTest, ACallbackThatCallsInitSDKLeavesTheNewClientClean) {
  auto mgr = NativeSDKMgr::Instance();
  mgr->InitSDK(nullptr);
  auto old = mgr->GetTarqSDK();
  // The client is replaced while it is still delivering its own login reply.
  old->Login([&](const std::shared_ptr<TarqSDK_LoginSuccessData>&) { mgr->InitSDK(nullptr); },
             nullptr);
  // Gives up the test's reference, so it doesn't keep the old client alive during the callback.
  old.reset();
  SendJson(Envelope("SDKLoginSuccess", R"({"userId":"u"})"));
  player.Step();
  // The reply being delivered must not end up in the replacement's cache.
  EXPECT_EQ(mgr->GetTarqSDK()->GetSDKJsonData(TarqSDKDataEnum::LoginSuccess), nullptr);
  EXPECT_TRUE(logged.empty()) << logged[0];
}

TEST_F(NativeSDKMgrTest, FailedActivityCallsAreLoggedAndGoNoFurther) {
  Runtime::RegisterActivityMethod("Throws", "()V", [](const std::vector<Value>&) -> Value {
    throw engine::android::JavaError("java.lang.IllegalStateException: not ready");
  });
  Runtime::RegisterActivityMethod(
      "Name", "()Ljava/lang/String;",
      [](const std::vector<Value>&) -> Value { return Value{std::string("activity")}; });
  NativeSDKMgr::Android_CallOnMainActivity("Throws", {});
  NativeSDKMgr::Android_CallOnMainActivity("Missing", {std::string("x")});
  // A vector has no Java counterpart, so converting the arguments fails before the registered
  // method can throw, hence InvalidCastException below.
  NativeSDKMgr::Android_CallOnMainActivity("Throws", {std::any(std::vector<int>{1})});
  // A failed invoke logs and returns the empty value of the requested type: nullopt here, 0 for
  // the int request on a method that returns a string.
  EXPECT_EQ(NativeSDKMgr::Android_InvokeOnMainActivity<std::optional<std::string>>("Missing", {}),
            std::nullopt);
  EXPECT_EQ(NativeSDKMgr::Android_InvokeOnMainActivity<int>("Name", {}), 0);
  EXPECT_EQ(NativeSDKMgr::Android_InvokeOnMainActivity<std::string>("Name", {}), "activity");

  const std::string prefix = "Error: Call '";
  const std::string middle = "' on android main activity failed with error :";
  // Six calls, five failures: the last one asks for the right type and logs nothing. ASSERT stops
  // the test before the indexing below can run past the end.
  ASSERT_EQ(logged.size(), 5U);
  EXPECT_EQ(logged[0], prefix + "Throws" + middle +
                           "AndroidJavaException: java.lang.IllegalStateException: not ready");
  // rfind from position 0 can match only at the start, making this a prefix check that leaves the
  // rest of the message open.
  EXPECT_EQ(logged[1].rfind(prefix + "Missing" + middle +
                                "AndroidJavaException: java.lang.NoSuchMethodError",
                            0),
            0U)
      << logged[1];
  EXPECT_EQ(logged[2].rfind(prefix + "Throws" + middle + "InvalidCastException: ", 0), 0U)
      << logged[2];
  EXPECT_EQ(logged[3].rfind(prefix + "Missing" + middle, 0), 0U) << logged[3];
  EXPECT_EQ(logged[4].rfind(prefix + "Name" + middle, 0), 0U) << logged[4];
}

TEST_F(NativeSDKMgrTest, TheActivityIsLookedUpOnceAndKept) {
  const auto activity = NativeSDKMgr::CurrentActivity();
  ASSERT_FALSE(activity.IsNull());
  // Swapping the runtime's activity after the first lookup shows that later lookups return the
  // stored one.
  Runtime::SetCurrentActivity(Runtime::NewObject("other.Activity"));
  EXPECT_EQ(NativeSDKMgr::CurrentActivity(), activity);
  NativeSDKMgr::Android_CallOnMainActivity("SDKInit", {});
  EXPECT_EQ(TakeCalls(), Strings{"SDKInit"});
}

} // namespace
