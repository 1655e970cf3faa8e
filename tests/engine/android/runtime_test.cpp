/*
 * Checks the bookkeeping that Runtime does for the fake Java side: recorded activity calls, what a
 * reset clears, and a system log of limited size. Calls go through the same handles that game code
 * would use, and the tests then read the records back from Runtime. Since this state is shared by
 * the whole process, the fixture resets it on both sides of each test.
 */
#include "engine/android/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/android/java_class.h"
#include "engine/android/java_error.h"

namespace {

using engine::android::JavaClass;
using engine::android::JavaError;
using engine::android::JavaObject;
using engine::android::Runtime;
using engine::android::Value;

class RuntimeTest : public ::testing::Test {
protected:
  void SetUp() override { Runtime::Reset(); }
  void TearDown() override { Runtime::Reset(); }

  // Fetches the activity through the static field of the player class, so the lookup is tested
  // along with the calls made on the result.
  static JavaObject CurrentActivity() {
    return JavaClass(Runtime::kPlayerClass).GetStatic<JavaObject>("currentActivity");
  }
};

TEST_F(RuntimeTest, ActivityCallsReachTheRegisteredFakesAndAreRecorded) {
  std::vector<std::string> payments;
  Runtime::RegisterActivityMethod("SDKPay", "(Ljava/lang/String;)V",
                                  [&](const std::vector<Value>& args) -> Value {
                                    // The payload is copied out here because the tests compare it
                                    // after the call has returned.
                                    payments.push_back(std::get<std::string>(args.at(0)));
                                    return {};
                                  });
  Runtime::RegisterActivityMethod("GetPlatform", "()Ljava/lang/String;",
                                  [](const std::vector<Value>&) -> Value { return "android"; });

  const JavaObject activity = CurrentActivity();
  ASSERT_FALSE(activity.IsNull());
  EXPECT_EQ(activity.ClassName(), Runtime::kActivityClass);
  activity.Call("SDKPay", R"({"tqProductId":"p1","extInfo":null})");
  EXPECT_EQ(activity.Call<std::string>("GetPlatform"), "android");
  // Nothing is registered as SDKLogin, so this raises, but it still adds the third record checked
  // below.
  EXPECT_THROW(activity.Call("SDKLogin"), JavaError);

  EXPECT_EQ(payments, std::vector<std::string>{R"({"tqProductId":"p1","extInfo":null})"});
  const auto calls = Runtime::ActivityCalls();
  // Fatal on a mismatch, as the lines below index up to calls[2].
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "SDKPay");
  EXPECT_EQ(calls[0].args, std::vector<Value>{Value{R"({"tqProductId":"p1","extInfo":null})"}});
  EXPECT_EQ(calls[0].signature, "(Ljava/lang/String;)V");
  // The recorded signature comes from the requested result type, which is why GetPlatform ends in
  // a String and SDKPay in V.
  EXPECT_EQ(calls[1].signature, "()Ljava/lang/String;");
  EXPECT_EQ(calls[2].method, "SDKLogin") << "calls that find no method are recorded too";
  Runtime::ClearActivityCalls();
  EXPECT_TRUE(Runtime::ActivityCalls().empty());
}

TEST_F(RuntimeTest, ResetDropsRegistrationsButKeepsOldHandlesUsable) {
  Runtime::RegisterActivityMethod("Ping", "()V",
                                  [](const std::vector<Value>&) -> Value { return {}; });
  Runtime::RegisterStaticMethod("com.example.Tools", "ping", "()V",
                                [](const std::vector<Value>&) -> Value { return {}; });
  JavaClass(Runtime::kLogClass).CallStatic<int>("i", "t", "m");
  Runtime::SendMessage("Obj", "M", "x");
  // Taken before the reset so that the same handle can be tried after it. The lines above leave a
  // method, a class, a log line and a pending message for the reset to clear.
  const JavaObject cached = CurrentActivity();

  Runtime::Reset();
  EXPECT_FALSE(Runtime::HasClass("com.example.Tools"));
  // The log class is built in, so it is available again after a reset without being registered.
  EXPECT_TRUE(Runtime::HasClass(Runtime::kLogClass));
  EXPECT_TRUE(Runtime::SystemLog().empty());
  EXPECT_EQ(Runtime::PendingMessageCount(), 0u);
  // The handle itself is still valid; the call fails because its method was dropped.
  EXPECT_THROW(cached.Call("Ping"), JavaError);
  Runtime::RegisterActivityMethod("Ping", "()V",
                                  [](const std::vector<Value>&) -> Value { return {}; });
  // Methods are looked up at the time of the call, not when the handle is made.
  EXPECT_NO_THROW(cached.Call("Ping")) << "a handle kept across the reset sees the new methods";
}

TEST_F(RuntimeTest, TheSystemLogKeepsItsLatestLinesFromAnyThread) {
  constexpr int kThreads = 4;
  // Four threads write half the capacity each, about twice what fits, so the log must discard
  // roughly half of the lines.
  const int perThread = static_cast<int>(Runtime::kSystemLogCapacity) / 2;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The lambda captures nothing: perThread is a constant expression whose value can be used
    // directly. It would need a capture if it became a run-time value.
    threads.emplace_back([] {
      JavaClass log(Runtime::kLogClass);
      for (int i = 0; i < perThread; ++i) {
        (void)log.CallStatic<int>("d", "thread", std::to_string(i));
      }
    });
  }
  for (auto& t : threads) {
    // Destroying a thread that was not joined would end the process, and the size below is only
    // settled once the writers are done.
    t.join();
  }
  // Exactly full: no line is lost below the capacity and none is kept beyond it, despite
  // concurrent writers.
  EXPECT_EQ(Runtime::SystemLog().size(), Runtime::kSystemLogCapacity);
  Runtime::WriteSystemLog(engine::android::LogPriority::Error, "last", "line");
  // The log is already full, so the new line takes the place of an older one and becomes the last.
  EXPECT_EQ(Runtime::SystemLog().back().tag, "last");
  EXPECT_EQ(engine::android::PriorityLetter(Runtime::SystemLog().back().priority), 'E');
}

} // namespace
