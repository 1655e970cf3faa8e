/*
 * Tests a component that carries one value of any type on a scene object. Additional stores the
 * value, adding the component if needed, and Extract reads it back by type. The cases separate
 * three outcomes: a default when the component is missing, null or an error when it is there
 * without a value, and a type error when the value has another type. Shared pointers are the
 * exception to exact types, as they may also be read as a base class.
 */
#include "Assets/Scripts/AOTScript/Common/AdditionalParameter.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/type_registry.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"

namespace {

struct Base {
  virtual ~Base() = default;
};
struct Other {
  virtual ~Other() = default;
  int tag = 0;
};
// Base comes second on purpose: its part does not start where the object does, so a read as Base
// has to adjust the pointer and not just relabel it.
struct Derived : Other, Base {};
struct Unrelated {};

class AdditionalParameterTest : public ::testing::Test {
protected:
  // Declared before `go`, so the player exists when the object is created and outlives the
  // fixture's pointer to it.
  engine::Player player;
  std::shared_ptr<engine::SceneObject> go = engine::SceneObject::Create("holder");
};

TEST_F(AdditionalParameterTest, StoringTwiceReplacesOnOneComponent) {
  AdditionalParameter::Additional(go, 5);
  ASSERT_EQ(go->GetComponents<AdditionalParameter>().size(), 1u);
  EXPECT_EQ(AdditionalParameter::Extract<int>(go), 5);

  AdditionalParameter::Additional(go, std::string("text"));
  EXPECT_EQ(go->GetComponents<AdditionalParameter>().size(), 1u);
  EXPECT_EQ(AdditionalParameter::Extract<std::string>(go), "text");
  // The text took the place of the 5, so the earlier type no longer matches.
  EXPECT_THROW(static_cast<void>(AdditionalParameter::Extract<int>(go)), engine::TypeError);
}

TEST_F(AdditionalParameterTest, WithoutTheComponentExtractGivesDefaults) {
  EXPECT_EQ(AdditionalParameter::Extract<int>(go), 0);
  EXPECT_FALSE(AdditionalParameter::Extract<bool>(go));
  EXPECT_EQ(AdditionalParameter::Extract<std::optional<std::string>>(go), std::nullopt);
  EXPECT_EQ(AdditionalParameter::Extract<std::shared_ptr<Base>>(go), nullptr);
  EXPECT_TRUE(go->GetComponents<AdditionalParameter>().empty()) << "Extract adds nothing";
}

TEST_F(AdditionalParameterTest, ValuesReadBackOnlyAsTheirOwnType) {
  std::vector<int> list{1, 2};
  AdditionalParameter::Additional(go, list);
  // Changes the original after storing; the stored list must still hold two elements.
  list.push_back(3);
  EXPECT_EQ(AdditionalParameter::Extract<std::vector<int>>(go), (std::vector<int>{1, 2}))
      << "a value is stored as its own copy";
  AdditionalParameter::Additional(go, 7);
  // No numeric conversion takes place: an int is not readable even as the wider long.
  EXPECT_THROW(static_cast<void>(AdditionalParameter::Extract<long>(go)), engine::TypeError);
  EXPECT_THROW(static_cast<void>(AdditionalParameter::Extract<std::shared_ptr<Base>>(go)),
               engine::TypeError);

  // A component that never received a value: null for references, an error for values.
  auto empty = engine::SceneObject::Create("empty");
  empty->AddComponent<AdditionalParameter>();
  EXPECT_THROW(static_cast<void>(AdditionalParameter::Extract<int>(empty)), engine::TypeError);
  EXPECT_EQ(AdditionalParameter::Extract<std::shared_ptr<Base>>(empty), nullptr);
  EXPECT_EQ(AdditionalParameter::Extract<std::optional<int>>(empty), std::nullopt);
}

TEST_F(AdditionalParameterTest, TextsAndNullableValues) {
  // A literal is kept as text and not as a character pointer, so it reads back as std::string.
  AdditionalParameter::Additional(go, "literal");
  EXPECT_EQ(AdditionalParameter::Extract<std::string>(go), "literal");
  EXPECT_EQ(AdditionalParameter::Extract<std::optional<std::string>>(go), "literal");
  // An empty optional clears the earlier literal instead of being stored as an optional without
  // content.
  AdditionalParameter::Additional(go, std::optional<std::string>());
  EXPECT_FALSE(go->GetComponent<AdditionalParameter>()->data.has_value());
  EXPECT_EQ(AdditionalParameter::Extract<std::optional<std::string>>(go), std::nullopt);
}

TEST_F(AdditionalParameterTest, ReferencesReadAsTheirClassOrABase) {
  auto derived = std::make_shared<Derived>();
  derived->tag = 9;
  AdditionalParameter::Additional(go, derived);
  EXPECT_EQ(AdditionalParameter::Extract<std::shared_ptr<Derived>>(go), derived);
  auto base = AdditionalParameter::Extract<std::shared_ptr<Base>>(go);
  // The static_cast gives the correctly adjusted address to compare with.
  EXPECT_EQ(base.get(), static_cast<Base*>(derived.get())) << "a base that is not the first";
  // Adding const to the class is allowed as well as going to a base.
  EXPECT_EQ(AdditionalParameter::Extract<std::shared_ptr<const Other>>(go)->tag, 9);
  EXPECT_THROW(static_cast<void>(AdditionalParameter::Extract<std::shared_ptr<Unrelated>>(go)),
               engine::TypeError);

  // The base view shares ownership: the object lives while the view does.
  std::weak_ptr<Derived> watch = derived;
  derived.reset();
  // Drops the component's reference after the test's own, which leaves `base` as the last owner.
  go->GetComponent<AdditionalParameter>()->data.reset();
  EXPECT_FALSE(watch.expired());
  base.reset();
  EXPECT_TRUE(watch.expired());

  // A typed null pointer is treated like the empty optional: the component stays, but holds
  // nothing.
  AdditionalParameter::Additional(go, std::shared_ptr<Base>());
  EXPECT_FALSE(go->GetComponent<AdditionalParameter>()->data.has_value()) << "null is no value";
}

TEST_F(AdditionalParameterTest, DataCanBeWrittenDirectly) {
  auto parameter = go->AddComponent<AdditionalParameter>();
  // Bypasses Additional, so Extract must cope with whatever type was assigned to the field.
  parameter->data = 3.5;
  EXPECT_EQ(AdditionalParameter::Extract<double>(go), 3.5);
  // Asking for std::any gives the stored value still wrapped, so the double has to be cast out of
  // it.
  EXPECT_EQ(std::any_cast<double>(AdditionalParameter::Extract<std::any>(go)), 3.5);
  auto derived = std::make_shared<Derived>();
  parameter->data = derived;
  EXPECT_EQ(AdditionalParameter::Extract<std::shared_ptr<Derived>>(go), derived);
}

TEST_F(AdditionalParameterTest, NullObjectAndRegistration) {
  EXPECT_THROW(AdditionalParameter::Additional(nullptr, 1), engine::NullReferenceError);
  EXPECT_THROW(static_cast<void>(AdditionalParameter::Extract<int>(nullptr)),
               engine::NullReferenceError);
  const auto type = engine::content::TypeRegistry::Find("AdditionalParameter");
  ASSERT_NE(type, nullptr);
  // The registry creates the component from its name alone; the cast confirms that the result is
  // of the real class.
  EXPECT_NE(std::dynamic_pointer_cast<AdditionalParameter>(type->Create()), nullptr);
}

} // namespace
