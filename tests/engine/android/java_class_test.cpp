/*
 * Exercises static Java calls made from C++ through JavaClass handles, with Runtime standing in
 * for the Java side. A test registers methods and fields by class name and JVM signature, then a
 * handle derives the wanted signature from the C++ argument types and the requested result type
 * and looks for that exact match. Lookups that fail come back as JavaError, whereas bad
 * registrations raise ArgumentError. Runtime state is global to the process, so the fixture resets
 * it before and after each test, and registrations have to precede the handle and the calls that
 * use them.
 */
#include "engine/android/java_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/android/java_error.h"
#include "engine/android/runtime.h"

namespace {

using engine::android::JavaClass;
using engine::android::JavaError;
using engine::android::JavaObject;
using engine::android::LogPriority;
using engine::android::LogRecord;
using engine::android::Runtime;
using engine::android::Value;

class JavaClassTest : public ::testing::Test {
protected:
  void SetUp() override { Runtime::Reset(); }
  void TearDown() override { Runtime::Reset(); }
};

// The message of the JavaError that `call` raises, or "" when it raises none.
template <class F> std::string JavaErrorOf(F call) {
  try {
    // Only JavaError is caught below, so an exception of another type escapes and fails the test.
    call();
  } catch (const JavaError& e) {
    // The kind is checked here so that callers need to compare just the message. EXPECT is not
    // fatal, so the text is still returned after a mismatch.
    EXPECT_STREQ(e.Kind(), "AndroidJavaException");
    return e.what();
  }
  // An empty result cannot equal or contain the messages the tests look for, so a call that
  // wrongly succeeds shows up as a failed comparison.
  return "";
}

TEST_F(JavaClassTest, LogLevelsWriteTheSystemLog) {
  const std::pair<const char*, LogPriority> levels[] = {{"v", LogPriority::Verbose},
                                                        {"d", LogPriority::Debug},
                                                        {"i", LogPriority::Info},
                                                        {"w", LogPriority::Warn},
                                                        {"e", LogPriority::Error}};
  std::vector<LogRecord> sunk;
  // The sink keeps a reference to sunk, so sunk has to outlive the log lines written in this test.
  Runtime::SetSystemLogSink([&](const LogRecord& r) { sunk.push_back(r); });
  std::vector<LogRecord> expected;
  for (const auto& [method, priority] : levels) {
    // A new handle per line, as the log helper of the foundation library makes.
    const int bytes = JavaClass("android.util.Log").CallStatic<int>(method, "Tag", "message");
    // The sum is 13: 3 characters of "Tag", 7 of "message" and three single bytes beside them. It
    // is the same for the five levels, so the priority does not change the count.
    EXPECT_EQ(bytes, 1 + 3 + 1 + 7 + 1) << method;
    expected.push_back({priority, "Tag", "message"});
  }
  EXPECT_EQ(Runtime::SystemLog(), expected);
  // The sink gets the same records in the same order as the stored log, one for each call.
  EXPECT_EQ(sunk, expected);
  Runtime::ClearSystemLog();
  EXPECT_TRUE(Runtime::SystemLog().empty());

  JavaClass log(Runtime::kLogClass);
  // An empty optional string is passed as a null String. It still counts as Ljava/lang/String; in
  // the signature, so the method is found and the failure is a NullPointerException, not a
  // NoSuchMethodError.
  EXPECT_NE(JavaErrorOf([&] {
              (void)log.CallStatic<int>("e", "Tag", std::optional<std::string>());
            }).find("NullPointerException"),
            std::string::npos);
  // CallStatic without a template argument asks for a void result, so the signature ends in V and
  // misses the log method, which returns an int.
  EXPECT_NE(JavaErrorOf([&] { log.CallStatic("w", "Tag", "message"); })
                .find("no static method \"Landroid/util/Log;.w(Ljava/lang/String;Ljava/lang/"
                      "String;)V\""),
            std::string::npos)
      << "the result type is part of the signature";
}

TEST_F(JavaClassTest, StaticMethodsAndFieldsOfRegisteredClasses) {
  Runtime::RegisterStaticMethod("com.example.Tools", "join",
                                "(Ljava/lang/String;I)Ljava/lang/String;",
                                [](const std::vector<Value>& args) -> Value {
                                  // std::get throws when the variant holds another type. The
                                  // registered signature fixes the order as String then int, which
                                  // is why args[0] is read as a string and args[1] as an int32_t.
                                  return std::get<std::string>(args[0]) + ":" +
                                         std::to_string(std::get<std::int32_t>(args[1]));
                                });
  int pings = 0;
  Runtime::RegisterStaticMethod("com.example.Tools", "ping", "()V",
                                [&](const std::vector<Value>&) -> Value {
                                  ++pings;
                                  // An empty Value is what a void method hands back.
                                  return {};
                                });
  const JavaObject shared = Runtime::NewObject("com.example.Shared");
  // Class names are written with dots, but type descriptors use slashes between L and a semicolon.
  // The field keeps the handle itself, so reading it later compares equal to shared.
  Runtime::SetStaticField("com.example.Tools", "shared", "Lcom/example/Shared;", Value{shared});
  Runtime::SetStaticField("com.example.Tools", "count", "I", Value{7});

  JavaClass tools("com.example.Tools");
  EXPECT_EQ(tools.Name(), "com.example.Tools");
  // The C++ types give (Ljava/lang/String;I)Ljava/lang/String;, which matches the registration,
  // and the handler joins "a" and 5 into "a:5".
  EXPECT_EQ(tools.CallStatic<std::string>("join", "a", 5), "a:5");
  tools.CallStatic("ping");
  EXPECT_EQ(pings, 1);
  EXPECT_EQ(tools.GetStatic<JavaObject>("shared"), shared);
  EXPECT_EQ(tools.GetStatic<int>("count"), 7);

  // The player class gives the main activity.
  EXPECT_EQ(JavaClass(Runtime::kPlayerClass).GetStatic<JavaObject>("currentActivity"),
            Runtime::Activity());
  // With no current activity the field still exists: reading it gives a null handle and raises
  // nothing.
  Runtime::SetCurrentActivity(JavaObject());
  EXPECT_TRUE(JavaClass(Runtime::kPlayerClass).GetStatic<JavaObject>("currentActivity").IsNull());
}

TEST_F(JavaClassTest, MissingClassesMethodsAndFieldsRaiseJavaErrorsNamingThem) {
  // The handler body does not matter, since the join case below fails during lookup and never runs
  // it.
  Runtime::RegisterStaticMethod("com.example.Tools", "join",
                                "(Ljava/lang/String;I)Ljava/lang/String;",
                                [](const std::vector<Value>&) -> Value { return {}; });
  Runtime::SetStaticField("com.example.Tools", "count", "I", Value{7});
  JavaClass tools("com.example.Tools");
  struct Case {
    const char* name;
    // The call is stored and run later inside JavaErrorOf, because even constructing a JavaClass
    // can raise.
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"unknown class", [] { JavaClass("com.example.Missing"); },
       "java.lang.ClassNotFoundException: com.example.Missing"},
      {"unknown method", [&] { tools.CallStatic("nothing", "x"); },
       "java.lang.NoSuchMethodError: no static method "
       "\"Lcom/example/Tools;.nothing(Ljava/lang/String;)V\""},
      {"argument types that do not match",
       [&] { (void)tools.CallStatic<std::string>("join", 5, "a"); },
       "java.lang.NoSuchMethodError: no static method "
       "\"Lcom/example/Tools;.join(ILjava/lang/String;)Ljava/lang/String;\""},
      {"unknown field", [&] { (void)tools.GetStatic<int>("size"); },
       "java.lang.NoSuchFieldError: no \"I\" field \"size\" in class \"Lcom/example/Tools;\" or "
       "its "
       "superclasses"},
      {"field of another type", [&] { (void)tools.GetStatic<std::string>("count"); },
       "java.lang.NoSuchFieldError: no \"Ljava/lang/String;\" field \"count\" in class "
       "\"Lcom/example/Tools;\" or its superclasses"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JavaErrorOf(c.call), c.message) << c.name;
  }
  // Mistakes in registration are errors of the C++ caller and raise ArgumentError at once, so they
  // do not surface later as a JavaError from some call. Q is not a type letter in JVM signatures.
  EXPECT_THROW(Runtime::RegisterStaticMethod("com.example.Tools", "bad", "(Q)V", nullptr),
               engine::ArgumentError);
  EXPECT_THROW(Runtime::SetStaticField("com.example.Tools", "count", "I", Value{"text"}),
               engine::ArgumentError);
}

} // namespace
