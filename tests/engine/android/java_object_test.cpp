/*
 * Exercises calls on Java object handles and the conversion of C++ values to Java ones. Handlers
 * registered with Runtime play the Java methods, and a call reaches one of them by its name,
 * argument types and result type. Exceptions thrown inside a handler cross back to the caller as
 * JavaError, and a null handle raises one as well. The last test leaves calls aside and checks how
 * a std::any becomes a Value and how that Value reads as text. The fixture resets the shared
 * Runtime around each test, so handlers do not leak between them.
 */
#include "engine/android/java_object.h"

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "engine/android/java_class.h"
#include "engine/android/java_error.h"
#include "engine/android/runtime.h"
#include "engine/core/errors.h"

namespace {

using engine::android::JavaError;
using engine::android::JavaObject;
using engine::android::Runtime;
using engine::android::Value;

class JavaObjectTest : public ::testing::Test {
protected:
  void SetUp() override { Runtime::Reset(); }
  void TearDown() override { Runtime::Reset(); }
};

TEST_F(JavaObjectTest, MethodsAreChosenByNameArgumentTypesAndResult) {
  const char* kClass = "com.example.Echo";
  // Builds a handler that returns its own label followed by its arguments as text, so the result
  // shows both which overload ran and what it received. The label is captured as a bare pointer,
  // which is sound because the callers pass string literals.
  auto describe = [](const char* what) {
    return [what](const JavaObject&, const std::vector<Value>& args) -> Value {
      std::string text = what;
      for (const auto& a : args) {
        // For echo(true, 2.5) the text grows from "bool double" to "bool double true" and then
        // "bool double true 2.5".
        text += " " + engine::android::ToText(a);
      }
      return text;
    };
  };
  Runtime::RegisterMethod(kClass, "echo", "(Ljava/lang/String;)Ljava/lang/String;",
                          describe("text"));
  Runtime::RegisterMethod(kClass, "echo", "(I)Ljava/lang/String;", describe("int"));
  Runtime::RegisterMethod(kClass, "echo", "(J)Ljava/lang/String;", describe("long"));
  Runtime::RegisterMethod(kClass, "echo", "(ZD)Ljava/lang/String;", describe("bool double"));
  Runtime::RegisterMethod(kClass, "echo", "(Ljava/lang/Object;)Ljava/lang/String;",
                          describe("object"));
  // Returns an empty Value where a String is declared, which stands for a Java null.
  Runtime::RegisterMethod(kClass, "nothing", "()Ljava/lang/String;",
                          [](const JavaObject&, const std::vector<Value>&) -> Value { return {}; });
  const JavaObject echo = Runtime::NewObject(kClass);
  EXPECT_EQ(echo.ClassName(), kClass);

  EXPECT_EQ(echo.Call<std::string>("echo", "hi"), "text hi");
  EXPECT_EQ(echo.Call<std::string>("echo", std::string("hi")), "text hi");
  EXPECT_EQ(echo.Call<std::string>("echo", 42), "int 42");
  // The L suffix makes the argument a long, which selects the (J) overload where a plain 42
  // selects (I).
  EXPECT_EQ(echo.Call<std::string>("echo", 42L), "long 42");
  EXPECT_EQ(echo.Call<std::string>("echo", true, 2.5), "bool double true 2.5");
  // No overload names com.example.Echo, so the object goes to the one that takes java.lang.Object.
  // Its text form is the class name, an @ and the id.
  EXPECT_EQ(echo.Call<std::string>("echo", echo),
            "object com.example.Echo@" + std::to_string(echo.Id()));
  // A null reference goes to the first method with a reference parameter.
  EXPECT_EQ(echo.Call<std::string>("echo", nullptr), "text null");
  // Arguments gathered at run time.
  EXPECT_EQ(echo.Call<std::string>("echo", std::vector<Value>{Value{7}}), "int 7");
  // A null String result.
  EXPECT_EQ(echo.Call<std::optional<std::string>>("nothing"), std::nullopt);
  // Read as a plain string, null becomes "". A caller that must tell null from empty text has to
  // ask for an optional, as above.
  EXPECT_EQ(echo.Call<std::string>("nothing"), "");

  EXPECT_THROW(echo.Call("echo", "hi"), JavaError) << "no void echo";
  // A float is neither widened to another number type nor boxed to fit the Object overload.
  EXPECT_THROW((void)echo.Call<std::string>("echo", 1.5f), JavaError) << "no float echo";
}

TEST_F(JavaObjectTest, NullObjectsAndFailingMethodsRaiseJavaErrors) {
  try {
    // A default-constructed handle is null. The call raises before any method could run, and the
    // message names the method so the caller can be found.
    JavaObject().Call("SDKInit");
    ADD_FAILURE() << "no error";
  } catch (const JavaError& e) {
    EXPECT_NE(std::string(e.what()).find("NullPointerException"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("SDKInit"), std::string::npos) << e.what();
  }
  Runtime::RegisterActivityMethod("Throws", "()V", [](const std::vector<Value>&) -> Value {
    // A JavaError thrown by a handler reaches the caller with its message unchanged.
    throw JavaError("java.lang.IllegalStateException: not ready");
  });
  Runtime::RegisterActivityMethod("Fails", "()V", [](const std::vector<Value>&) -> Value {
    // Other C++ exceptions are turned into a java.lang.RuntimeException that carries their what()
    // text, so callers need to catch just JavaError.
    throw std::runtime_error("broken");
  });
  // The signature promises a String but the handler returns an int. Lookup succeeds, since it goes
  // by the signature, and the mismatch still ends in a JavaError.
  Runtime::RegisterActivityMethod("Lies", "()Ljava/lang/String;",
                                  [](const std::vector<Value>&) -> Value { return 5; });
  const JavaObject activity = Runtime::Activity();
  struct Case {
    const char* method;
    const char* message;
  };
  const Case cases[] = {
      {"Throws", "java.lang.IllegalStateException: not ready"},
      {"Fails", "java.lang.RuntimeException: broken"},
  };
  for (const auto& c : cases) {
    try {
      activity.Call(c.method);
      // Reached when the call returns normally. It records a failure without throwing, so the
      // remaining cases still run.
      ADD_FAILURE() << c.method << ": no error";
    } catch (const JavaError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_THROW((void)activity.Call<std::string>("Lies"), JavaError);
}

TEST_F(JavaObjectTest, AnyValuesAndTextForms) {
  const JavaObject object = Runtime::NewObject("com.example.Thing");
  struct Case {
    std::any in;
    Value out;
    std::string text;
  };
  // A std::any keeps the exact type it was given, so a literal "b" arrives as const char* and
  // needs its own conversion. 9000000000 is above the int32 limit of 2147483647 and stays an
  // int64. An empty any, an empty optional and a null object all end up as the empty Value, whose
  // text is "null".
  const Case cases[] = {
      {std::any(), Value{}, "null"},
      {std::any(std::string("a")), Value{std::string("a")}, "a"},
      {std::any("b"), Value{std::string("b")}, "b"},
      {std::any(std::optional<std::string>()), Value{}, "null"},
      {std::any(true), Value{true}, "true"},
      {std::any(-3), Value{std::int32_t{-3}}, "-3"},
      {std::any(9000000000LL), Value{std::int64_t{9000000000LL}}, "9000000000"},
      {std::any(0.5f), Value{0.5f}, "0.5"},
      {std::any(0.25), Value{0.25}, "0.25"},
      {std::any(object), Value{object}, "com.example.Thing@" + std::to_string(object.Id())},
      {std::any(JavaObject()), Value{}, "null"},
  };
  for (const auto& c : cases) {
    const Value v = engine::android::ToValue(c.in);
    // Variants compare the held type before the content, so an int32 and an int64 of the same
    // number would not be equal here.
    EXPECT_EQ(v, c.out) << c.text;
    EXPECT_EQ(engine::android::ToText(v), c.text);
  }
  // An unsigned int is refused with a TypeError; it is not silently converted to a signed Java
  // type.
  EXPECT_THROW((void)engine::android::ToValue(std::any(3u)), engine::TypeError);
}

} // namespace
