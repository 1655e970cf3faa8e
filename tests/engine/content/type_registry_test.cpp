/*
 * Registers a small class hierarchy and checks that types can be found, created, read, written and
 * called through the registry alone. The fixture adds both classes before each test and removes
 * them afterwards, since the registry is shared by the whole process. Values pass through
 * std::any, so the stored type has to match exactly when it is taken out. The last test brings in
 * a type from a shared library and takes it away again in a strict order.
 */
#include "engine/content/type_registry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>

#include "engine/content/object_template.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "tests/engine/content/test_components.h"

namespace {

using engine::content::TypeRegistry;

struct Shape : engine::Component {
  float weight = 0;

protected:
  // Protected, so derived classes can be built while the registry has no way to create a plain
  // Shape.
  Shape() = default;
};

struct Square : Shape {
  float side = 0;
  float Area() const { return side * side; }
  void Area(float a) { side = a / 2; } // a deliberately odd setter, to see that it is used
  std::string Describe(int n, const std::string& unit) {
    // The result is also stored, which lets a test see the effect of a call made through the
    // registry without using a return value.
    last = std::to_string(n) + unit;
    return last;
  }
  std::string last;
};

class TypeRegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    TypeRegistry::Register<Shape>("Shape").Field("weight", &Shape::weight);
    // The property goes through two lambdas because Area is overloaded, and each lambda picks the
    // getter or setter by its arguments.
    TypeRegistry::Register<Square>("Square")
        .Base<Shape>()
        .Field("side", &Square::side)
        .Property<float>(
            "area", [](const Square& s) { return s.Area(); }, [](Square& s, float a) { s.Area(a); })
        .Method("Describe", &Square::Describe);
  }
  // A test may already have removed a type; Unregister then just returns false.
  void TearDown() override {
    TypeRegistry::Unregister("Shape");
    TypeRegistry::Unregister("Square");
  }
  engine::Player player;
};

TEST_F(TypeRegistryTest, TypesAreFoundByNameClassAndInstance) {
  auto square = TypeRegistry::Find("Square");
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->Name(), "Square");
  // Both lookups must give the same entry, not merely an equal one.
  EXPECT_EQ(TypeRegistry::Find(typeid(Square)), square);
  auto made = square->Create();
  ASSERT_NE(std::dynamic_pointer_cast<Square>(made), nullptr);
  EXPECT_EQ(TypeRegistry::FindFor(*made), square);
  EXPECT_EQ(TypeRegistry::Find("Nothing"), nullptr);

  auto names = TypeRegistry::Names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "Square"), names.end());

  // A class without a public default constructor is a base only.
  auto shape = TypeRegistry::Find("Shape");
  EXPECT_FALSE(shape->CanCreate());
  EXPECT_THROW((void)shape->Create(), engine::NotImplementedError);
}

TEST_F(TypeRegistryTest, FieldsOfBasesPropertiesAndMethods) {
  auto square = TypeRegistry::Find("Square");
  ASSERT_NE(square->FindField("weight"), nullptr) << "base fields are visible";
  EXPECT_EQ(square->FindField("nothing"), nullptr);
  // Counts only what Square itself declares, side and area. The inherited weight is reached
  // through FindField but is not listed.
  EXPECT_EQ(square->Fields().size(), 2u);

  auto t = engine::content::ObjectTemplate::Parse(
      R"({"root": {"name": "S", "components": [
          {"type": "Square", "fields": {"weight": 2, "area": 10}}]}})",
      "memory:square");
  auto s = t->Instantiate()->GetComponent<Square>();
  // Setting area to 10 runs the odd setter, giving a side of 5. Reading area back then yields 5 *
  // 5 = 25, which shows that both accessors were used and the 10 was not stored.
  EXPECT_FLOAT_EQ(s->weight, 2);
  EXPECT_FLOAT_EQ(s->side, 5);
  EXPECT_FLOAT_EQ(std::any_cast<float>(square->FindField("area")->get(*s)), 25);
  EXPECT_FLOAT_EQ(std::any_cast<float>(square->FindField("side")->get(*s)), 5);

  const auto* describe = square->FindMethod("Describe");
  ASSERT_NE(describe, nullptr);
  // The second parameter is declared as a const reference but is listed as plain std::string,
  // because typeid ignores references and top-level const.
  EXPECT_EQ(describe->parameters, (std::vector<std::type_index>{typeid(int), typeid(std::string)}));
  // The text is wrapped as a std::string explicitly; a bare literal would put a character pointer
  // into the std::any.
  describe->invoke(*s, {std::any(3), std::any(std::string("cm"))});
  EXPECT_EQ(s->last, "3cm");
  // Too few arguments must be reported before the method is called.
  EXPECT_THROW(describe->invoke(*s, {std::any(3)}), engine::ArgumentError);
}

TEST_F(TypeRegistryTest, RegisteringANameAgainReplacesIt) {
  TypeRegistry::Register<Square>("Square"); // no fields this time
  EXPECT_EQ(TypeRegistry::Find("Square")->FindField("side"), nullptr);
  // The first removal succeeds and the second finds nothing. The lookup by class has to disappear
  // together with the name.
  EXPECT_TRUE(TypeRegistry::Unregister("Square"));
  EXPECT_FALSE(TypeRegistry::Unregister("Square"));
  EXPECT_EQ(TypeRegistry::Find(typeid(Square)), nullptr);
}

// A shared library loaded after start-up registers its own type, which content then names.
TEST_F(TypeRegistryTest, ModuleLoadedLaterRegistersItsTypes) {
  content_test::RegisterTestComponents();
  // RTLD_NOW resolves the library's symbols here, so a missing one fails at this line and not
  // later. RTLD_LOCAL keeps them out of the global scope, so the functions are fetched through the
  // handle.
  void* module = dlopen(CONTENT_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto reg = reinterpret_cast<void (*)()>(dlsym(module, "RegisterModuleTypes"));
  auto unreg = reinterpret_cast<void (*)()>(dlsym(module, "UnregisterModuleTypes"));
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(unreg, nullptr);
  // Loading the library registers nothing by itself; the type appears once its function is called.
  EXPECT_EQ(TypeRegistry::Find("ModuleGreeter"), nullptr);
  reg();
  {
    // The block limits the life of the template, the objects and the type entry, so these handles
    // are released before the library is closed.
    auto t = engine::content::ObjectTemplate::Parse(
        R"({"root": {"name": "G", "components": [
            {"type": "ModuleGreeter", "id": "greeter", "fields": {"greeting": "hi"}},
            {"type": "TestButton", "fields": {"onClick": [{"target": "greeter", "method": "Greet"}]}}]}})",
        "memory:module");
    auto root = t->Instantiate();
    // The class is hidden inside the module and cannot be named here, so the component is taken by
    // position and read through its registered fields.
    auto greeter = root->Components()[1];
    auto type = TypeRegistry::FindFor(*greeter);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Name(), "ModuleGreeter");
    EXPECT_EQ(std::any_cast<std::string>(type->FindField("greeting")->get(*greeter)), "hi");
    // The click travels from the button's event to the module's method, raising the count from 0
    // to 1.
    root->GetComponent<content_test::TestButton>()->onClick.Invoke();
    EXPECT_EQ(std::any_cast<int>(type->FindField("greeted")->get(*greeter)), 1);
    // The module's objects go before its code does.
    engine::UnloadSceneObjects();
  }
  // Must come before dlclose, because the entry refers to code inside the library.
  unreg();
  EXPECT_EQ(TypeRegistry::Find("ModuleGreeter"), nullptr);
  EXPECT_EQ(dlclose(module), 0);
}

} // namespace
