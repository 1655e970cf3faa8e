/*
 * Loads whole scenes from JSON and checks what becomes of the scene that was there before. A
 * successful load destroys the old objects except those marked to be kept, then returns the new
 * roots in file order. Ids are resolved across roots and in either direction before hooks run, so
 * a hook may reach into another root. When a load fails, the current scene must survive.
 */
#include "engine/content/scene_loader.h"

#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "tests/engine/content/test_components.h"
#include "tests/support/temp_dir.h"

namespace {

using content_test::TestButton;
using content_test::TestLabel;
using content_test::TestPanel;
using engine::SceneObject;

// Activates the object of `target` when it wakes, as a start scene's activator does.
struct Activator : engine::Behaviour {
  std::shared_ptr<TestLabel> target;
  bool targetAwakeInside = false;
  // Relies on activation waking the target at once, inside this call; the flag stores whether that
  // happened before the hook went on. The target must be set by the scene, as it is used without a
  // check.
  void Awake() override {
    target->Owner()->SetActive(true);
    targetAwakeInside = target->Awoken();
  }
};

class SceneLoaderTest : public ::testing::Test {
protected:
  // Activator exists only in this file, so it is registered here next to the shared components.
  void SetUp() override {
    content_test::RegisterTestComponents();
    engine::content::TypeRegistry::Register<Activator>("Activator")
        .Field("target", &Activator::target);
  }
  engine::Player player;
  testing_support::TempDir dir;
};

// Starter and Panel both refer to objects listed after them. The ids "late" and "lateObject"
// separate a component from the object that carries it, while "button" is an object's id used for
// a component field.
const char* const kScene = R"({
  "objects": [
    {"name": "Starter", "components": [{"type": "Activator", "fields": {"target": "late"}}]},
    {"name": "Late", "id": "lateObject", "active": false,
     "components": [{"type": "TestLabel", "id": "late", "fields": {"text": "up"}}]},
    {"name": "Panel", "components": [{"type": "TestPanel",
     "fields": {"window": "lateObject", "label": "late", "okButton": "button"}}]},
    {"name": "Button", "id": "button", "components": [{"type": "TestButton"}]}
  ]
})";

TEST_F(SceneLoaderTest, LoadReplacesTheSceneAndWiresAcrossRoots) {
  auto kept = SceneObject::Create("Kept");
  engine::KeepAcrossLoads(kept);
  auto dropped = SceneObject::Create("Dropped");
  testing_support::WriteFile(dir.Path() / "start.scene.json", kScene);

  auto roots = engine::content::LoadScene(dir.File("start.scene.json"));

  EXPECT_TRUE(dropped->IsDestroyed());
  EXPECT_FALSE(kept->IsDestroyed());
  // The returned list covers only what the file created, so the kept object is not in it.
  ASSERT_EQ(roots.size(), 4u);
  std::vector<std::string> names;
  for (const auto& o : engine::RootSceneObjects()) {
    names.push_back(o->Name());
  }
  // The kept object comes first, followed by the new roots in the order of the file.
  EXPECT_EQ(names, (std::vector<std::string>{"Kept", "Starter", "Late", "Panel", "Button"}));

  auto panel = roots[2]->GetComponent<TestPanel>();
  EXPECT_EQ(panel->window, roots[1]);
  EXPECT_EQ(panel->label, roots[1]->GetComponent<TestLabel>());
  // The id names the object, and the loader picked the component of the field's type from it.
  EXPECT_EQ(panel->okButton, roots[3]->GetComponent<TestButton>());
  EXPECT_TRUE(panel->windowSetAtAwake);

  // The inactive root wakes inside the activator's hook, with its fields set.
  auto activator = roots[0]->GetComponent<Activator>();
  EXPECT_TRUE(activator->targetAwakeInside);
  EXPECT_EQ(panel->label->textAtAwake, "up");
}

TEST_F(SceneLoaderTest, BadSceneLeavesTheCurrentOne) {
  auto current = SceneObject::Create("Current");
  // The first two are sound in structure but fail on a component's type or field; the last two
  // have the wrong shape at the top level.
  const std::vector<std::string> bad = {
      R"({"objects": [{"name": "A", "components": [{"type": "NoSuchType"}]}]})",
      R"({"objects": [{"name": "A", "components": [{"type": "TestLabel", "fields": {"x": 1}}]}]})",
      R"({"objects": {}})",
      R"({"roots": []})",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)engine::content::LoadSceneFromText(text, "bad.scene"), engine::FormatError);
    // Even a mistake inside a component must be found before the old scene is given up.
    EXPECT_FALSE(current->IsDestroyed());
  }
  EXPECT_THROW((void)engine::content::LoadScene(dir.File("none.json")), engine::FileNotFoundError);
  EXPECT_FALSE(current->IsDestroyed());
}

} // namespace
