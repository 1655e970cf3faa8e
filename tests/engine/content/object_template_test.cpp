/*
 * Turns JSON templates into live scene objects and checks the copies field by field, then feeds in
 * faulty templates and checks what is thrown. The work falls into two stages. Parse or LoadFile
 * reads the structure and refuses malformed JSON, unknown keys and excessive depth; Instantiate
 * resolves component types, fields, ids, methods and layer names. Which stage a mistake surfaces
 * in is therefore part of what is tested. The components record what they saw when they woke,
 * which lets the tests check the order of field setting and hooks. Tests that change the global
 * logger or settings put them back at their end.
 */
#include "engine/content/object_template.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/content/scene_loader.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/settings.h"
#include "tests/engine/content/test_components.h"

namespace {

using content_test::Mood;
using content_test::TestButton;
using content_test::TestLabel;
using content_test::TestPanel;
using engine::SceneObject;
using engine::content::ObjectTemplate;

// The tests spell out the values held in this file, so a change to the data needs the same change
// in the expectations. The missing-file check appends a suffix to this path to get a name that
// does not exist.
const std::string kDialogFile =
    std::string(GC_SOURCE_DIR) + "/tests/engine/content/data/confirm_dialog.json";

class ObjectTemplateTest : public ::testing::Test {
protected:
  // Runs before each test. Registering a name again replaces the earlier entry, so the repetition
  // does no harm.
  void SetUp() override { content_test::RegisterTestComponents(); }

  // A one-root template whose root carries `components` (a JSON list) and `children`.
  static std::string Doc(const std::string& components, const std::string& children = "[]") {
    // The raw string pieces leave the root object and the document open until the final two
    // braces. Both arguments are pasted in as they are, so they must be complete JSON lists.
    return R"({"root": {"name": "Root", "id": "root", "components": )" + components +
           R"(, "children": )" + children + "}}";
  }

  engine::Player player;
};

TEST_F(ObjectTemplateTest, FileLoadsAndInstantiatesWithEveryFieldSet) {
  auto dialog = ObjectTemplate::LoadFile(kDialogFile);
  // The template takes its name from the file name without folder or extension.
  EXPECT_EQ(dialog->Name(), "confirm_dialog");
  auto root = dialog->Instantiate();

  EXPECT_EQ(root->Name(), "Dialog");
  EXPECT_EQ(root->Layer(), 5);
  EXPECT_TRUE(root->ActiveSelf());
  ASSERT_NE(root->GetUIRect(), nullptr);
  EXPECT_EQ(root->GetUIRect()->Size(), (engine::Vec2{400, 300}));
  EXPECT_EQ(root->GetUIRect()->Pivot(), (engine::Vec2{0, 1}));
  EXPECT_EQ(root->GetNode()->Position(), (engine::Vec3{10, 20, 0}));
  EXPECT_EQ(root->GetNode()->Parent(), nullptr);

  // Child nodes are looked up by name, and Owner leads from a node back to its scene object.
  auto window = root->GetNode()->Find("Window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->LocalScale(), (engine::Vec3{2, 2, 1}));
  // Turning the x axis must give the y axis, which is a quarter turn about z. Comparing a rotated
  // vector avoids depending on how the rotation is stored, and the tolerance absorbs
  // floating-point error.
  engine::Vec3 turned = window->LocalRotation() * engine::Vec3{1, 0, 0};
  EXPECT_NEAR(turned.x, 0, 1e-5);
  EXPECT_NEAR(turned.y, 1, 1e-5);
  // The root has a UI rect and this child has none, so a rect is not handed down from the parent.
  EXPECT_EQ(window->Owner()->GetUIRect(), nullptr);

  auto panel = root->GetComponent<TestPanel>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->title, "Confirm");
  EXPECT_EQ(panel->count, -3);
  // 200 fits an unsigned byte but would not survive a signed one, whose limit is 127.
  EXPECT_EQ(panel->small, 200);
  EXPECT_FLOAT_EQ(panel->ratio, 0.25f);
  EXPECT_TRUE(panel->visible);
  EXPECT_EQ(panel->size, (engine::Vec2{4, 5}));
  EXPECT_EQ(panel->offset, (engine::Vec3{1, 2, 3}));
  EXPECT_FLOAT_EQ(panel->tint.r, 1);
  EXPECT_FLOAT_EQ(panel->tint.g, 0);
  // Colour channels are bytes scaled to the range 0 to 1, so an alpha of 128 becomes 128 / 255,
  // about 0.502.
  EXPECT_NEAR(panel->tint.a, 128.0 / 255, 1e-6);
  EXPECT_EQ(panel->mood, Mood::Angry);
  EXPECT_EQ(panel->numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(panel->words, (std::vector<std::string>{"a", "b"}));
  // The member starts as "unset", so an empty optional shows that loading wrote to it and did not
  // just skip it.
  EXPECT_EQ(panel->note, std::nullopt);
}

TEST_F(ObjectTemplateTest, ReferencesPointIntoEachCopy) {
  auto dialog = ObjectTemplate::LoadFile(kDialogFile);
  auto first = dialog->Instantiate();
  auto second = dialog->Instantiate();
  ASSERT_NE(first, second);

  // Each copy is compared with its own objects. A reference that still pointed into the other
  // copy, or into something shared by both, would fail for at least one of them.
  for (const auto& root : {first, second}) {
    auto panel = root->GetComponent<TestPanel>();
    auto window = root->GetNode()->Find("Window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(panel->window, window->Owner());
    auto ok = window->Find("Ok");
    ASSERT_NE(ok, nullptr);
    // A field of component type ends up holding the component itself, while the window field above
    // holds the scene object.
    EXPECT_EQ(panel->okButton, ok->Owner()->GetComponent<TestButton>());
    EXPECT_EQ(panel->label, window->Owner()->GetComponent<TestLabel>());
    ASSERT_EQ(panel->items.size(), 2u);
    EXPECT_EQ(panel->items[0], window->Owner());
    EXPECT_EQ(panel->items[1], root->GetNode()->Find("Hidden")->Owner());
  }

  // Content listeners call the method of the copy's own panel.
  auto p1 = first->GetComponent<TestPanel>();
  auto p2 = second->GetComponent<TestPanel>();
  // Only the second copy's button is fired. The zero clicks and empty list on the first panel then
  // show that listeners were bound per copy.
  p2->okButton->onClick.Invoke();
  p2->okButton->onNumber.Invoke(7);
  EXPECT_EQ(p1->okClicks, 0);
  EXPECT_EQ(p2->okClicks, 1);
  EXPECT_EQ(p2->numbersTaken, (std::vector<int>{7}));
  EXPECT_TRUE(p1->numbersTaken.empty());
  EXPECT_EQ(p2->okButton->onClick.PersistentListenerCount(), 1u);
}

TEST_F(ObjectTemplateTest, HooksRunAfterFieldsAndOnlyForActiveObjects) {
  auto root = ObjectTemplate::LoadFile(kDialogFile)->Instantiate();
  auto panel = root->GetComponent<TestPanel>();
  // The panel's hook stored what it saw, so these checks describe the moment of waking and not the
  // finished object.
  EXPECT_TRUE(panel->awoken);
  EXPECT_EQ(panel->titleAtAwake, "Confirm");
  EXPECT_TRUE(panel->windowSetAtAwake);
  EXPECT_TRUE(panel->labelAttachedAtAwake);
  // The label woke with its text already set, so the rule holds for children as well as for the
  // root.
  EXPECT_EQ(panel->label->textAtAwake, "Hello");

  auto hidden = root->GetNode()->Find("Hidden")->Owner();
  auto hiddenLabel = hidden->GetComponent<TestLabel>();
  // The label is held back by its inactive object and is also disabled itself. Activating the
  // object is enough to wake it: the hook depends on the object being active, not on the component
  // being enabled.
  EXPECT_FALSE(hiddenLabel->Awoken());
  EXPECT_FALSE(hiddenLabel->Enabled());
  hidden->SetActive(true);
  EXPECT_EQ(hiddenLabel->awakeCount, 1);
  EXPECT_EQ(hiddenLabel->textAtAwake, "later");
}

TEST_F(ObjectTemplateTest, InactiveRootGivesInactiveCopy) {
  auto t = ObjectTemplate::Parse(
      R"({"root": {"name": "Off", "active": false,
          "components": [{"type": "TestLabel", "fields": {"text": "x"}}]}})",
      "memory:off");
  auto root = t->Instantiate();
  EXPECT_FALSE(root->ActiveSelf());
  auto label = root->GetComponent<TestLabel>();
  // Fields are filled in although the hook has not run; the later wake reads the text set here.
  EXPECT_EQ(label->awakeCount, 0);
  root->SetActive(true);
  EXPECT_EQ(label->awakeCount, 1);
  EXPECT_EQ(label->textAtAwake, "x");
}

TEST_F(ObjectTemplateTest, ParentKeepsLocalPlacementAndInactiveParentDefersHooks) {
  auto parent = SceneObject::Create("Parent");
  parent->GetNode()->LocalPosition({100, 0, 0});
  // The parent must be inactive before the child is made. The child is active in its own right,
  // yet its hook has to wait because an ancestor is not.
  parent->SetActive(false);
  auto t = ObjectTemplate::Parse(
      R"({"root": {"name": "Child", "position": [1, 2, 3],
          "components": [{"type": "TestLabel"}]}})",
      "memory:child");
  auto child = engine::content::Instantiate(t, parent->GetNode());
  EXPECT_EQ(child->GetNode()->Parent(), parent->GetNode());
  // The template position is local to the parent. Adjusting it to keep the world position would
  // have given -99 for x, since the parent stands at 100.
  EXPECT_EQ(child->GetNode()->LocalPosition(), (engine::Vec3{1, 2, 3}));
  EXPECT_EQ(child->GetComponent<TestLabel>()->awakeCount, 0);
  parent->SetActive(true);
  EXPECT_EQ(child->GetComponent<TestLabel>()->awakeCount, 1);
  // Only the parent counts as a root, because the child was attached below it.
  EXPECT_EQ(engine::RootSceneObjects().size(), 1u);
}

TEST_F(ObjectTemplateTest, NullTemplateIsANullReference) {
  // The free function is used because it can receive a null template and report it as a
  // NullReferenceError.
  EXPECT_THROW((void)engine::content::Instantiate(nullptr), engine::NullReferenceError);
}

// One faulty template: the two JSON lists go to Doc, and the label identifies the case in a
// failure report.
struct ErrorCase {
  const char* label;
  std::string components;
  std::string children;
  std::vector<std::string> mentions; // each must appear in the error text
};

TEST_F(ObjectTemplateTest, ContentErrorsNameFileObjectAndFieldAndLeaveNothing) {
  // Each case is well-formed JSON with a single mistake in its content. For example, 300 exceeds
  // the 255 that the byte field can hold, "lbl" names a label where a button is wanted, and
  // TakeText expects a string while onNumber passes an int.
  const std::vector<ErrorCase> cases = {
      {"unknown type", R"([{"type": "NoSuchType"}])", "[]", {"src.json", "'Root'", "NoSuchType"}},
      {"unknown field",
       R"([])",
       R"([{"name": "Kid", "components": [{"type": "TestLabel", "fields": {"nope": 1}}]}])",
       {"src.json", "'Root/Kid'", "TestLabel", "field 'nope'"}},
      {"wrong kind",
       R"([{"type": "TestPanel", "fields": {"count": "three"}}])",
       "[]",
       {"src.json", "'Root'", "field 'count'", "integer"}},
      {"out of range",
       R"([{"type": "TestPanel", "fields": {"small": 300}}])",
       "[]",
       {"field 'small'", "range"}},
      {"unknown id",
       R"([{"type": "TestPanel", "fields": {"window": "ghost"}}])",
       "[]",
       {"field 'window'", "ghost"}},
      {"wrong component",
       R"([{"type": "TestLabel", "id": "lbl"}, {"type": "TestPanel", "fields": {"okButton": "lbl"}}])",
       "[]",
       {"field 'okButton'", "lbl"}},
      {"object without component",
       R"([{"type": "TestPanel", "fields": {"label": "root"}}])",
       "[]",
       {"field 'label'", "root"}},
      {"unknown method",
       R"([{"type": "TestButton", "fields": {"onClick": [{"target": "root", "method": "Fly"}]}}])",
       "[]",
       {"field 'onClick'", "Fly"}},
      {"method arguments",
       R"([{"type": "TestPanel"}, {"type": "TestButton", "fields": {"onNumber": [{"target": "root", "method": "TakeText"}]}}])",
       "[]",
       {"field 'onNumber'", "TakeText"}},
      {"bad colour",
       R"([{"type": "TestPanel", "fields": {"tint": "#12"}}])",
       "[]",
       {"field 'tint'"}},
      {"short vector",
       R"([{"type": "TestPanel", "fields": {"offset": [1, 2]}}])",
       "[]",
       {"field 'offset'"}},
  };
  // The logger is global, so the echo switched off here is restored by the Reset after the loop.
  engine::Logger::EchoToStandardError(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Parse stands outside the try block on purpose: these mistakes must pass the reading stage,
    // and an exception here would fail the test.
    auto t = ObjectTemplate::Parse(Doc(c.components, c.children), "src.json");
    try {
      (void)t->Instantiate();
      // Reached only when Instantiate returns normally, which would mean that the mistake went
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const engine::FormatError& e) {
      for (const auto& m : c.mentions) {
        EXPECT_NE(std::string(e.what()).find(m), std::string::npos) << e.what() << " lacks " << m;
      }
    }
    // A failed Instantiate must take back whatever it had built. Checking inside the loop also
    // means that each case starts with no objects.
    EXPECT_TRUE(engine::AllSceneObjects().empty());
  }
  engine::Logger::Reset();
}

TEST_F(ObjectTemplateTest, StructureErrorsAreFoundWhenRead) {
  // Pairs of template text and a word the error must contain. These fail in Parse, before any
  // object is made. The value 1e400 is valid JSON syntax but lies beyond the largest double, about
  // 1.8e308.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json {", "JSON"},
      {R"({"root": 1})", "object"},
      {R"({"root": {}, "extra": 1})", "extra"},
      {R"({"format": 2, "root": {}})", "format"},
      {R"({"root": {"name": "A", "colour": 1}})", "colour"},
      {R"({"root": {"name": "A", "layer": 40}})", "layer"},
      {R"({"root": {"name": "A", "position": [1, 2]}})", "position"},
      {R"({"root": {"name": "A", "position": [1e400, 0, 0]}})", "out of range"},
      {R"({"root": {"name": "A", "id": "x", "children": [{"name": "B", "id": "x"}]}})", "'x'"},
      {R"({"root": {"name": "A", "components": [{"fields": {}}]}})", "type"},
      {R"({"root": {"name": "A", "components": [{"type": "TestLabel", "speed": 1}]}})", "speed"},
  };
  for (const auto& [text, mention] : cases) {
    SCOPED_TRACE(text);
    try {
      (void)ObjectTemplate::Parse(text, "bad.json");
      ADD_FAILURE() << "no error";
    } catch (const engine::FormatError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("bad.json"), std::string::npos) << what;
      EXPECT_NE(what.find(mention), std::string::npos) << what;
    }
  }
  // A file that is absent is reported by its own error type, so callers can tell it from one with
  // bad content.
  EXPECT_THROW((void)ObjectTemplate::LoadFile(kDialogFile + ".missing"), engine::FileNotFoundError);
}

TEST_F(ObjectTemplateTest, NestingIsBoundedBeforeAnythingRecursesAndErrorsStillNameThePath) {
  // `levels` objects, each the only child of the one above; the deepest names an unknown field.
  const auto chain = [](std::size_t levels) {
    std::string text;
    // Starts at 1 because the innermost object is itself a level. With levels = 3 this writes two
    // openings, then the leaf, then two closings.
    for (std::size_t i = 1; i < levels; ++i) {
      text += R"({"children":[)";
    }
    text += R"({"name":"Last","components":[{"type":"TestLabel","fields":{"nope":1}}]})";
    for (std::size_t i = 1; i < levels; ++i) {
      text += "]}";
    }
    return text;
  };
  struct Case {
    const char* source;
    std::size_t levels;
    bool scene;
  };
  // The bound is 256, so 257 tests the exact edge. The 10000-level inputs must be refused before
  // recursion could exhaust the stack, through both the template and the scene entry point.
  const Case refused[] = {
      {"deep.json", 10000, false}, {"deep-scene.json", 10000, true}, {"over.json", 257, false}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.source);
    try {
      if (c.scene) {
        (void)engine::content::LoadSceneFromText(R"({"objects":[)" + chain(c.levels) + "]}",
                                                 c.source);
      } else {
        (void)ObjectTemplate::Parse(R"({"root":)" + chain(c.levels) + "}", c.source);
      }
      ADD_FAILURE() << "no error";
    } catch (const engine::FormatError& e) {
      const std::string what = e.what();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(what.rfind(std::string(c.source) + ": ", 0), 0U) << what;
      EXPECT_NE(what.find("deeper than 256 levels"), std::string::npos) << what;
      // The message must not spell out the path: at 11 characters for each "New Object/", even 256
      // levels would run to thousands.
      EXPECT_LT(what.size(), 200U) << what;
    }
  }

  // At the bound the tree is read; the deepest object's error gives its whole path.
  auto deepest = ObjectTemplate::Parse(R"({"root":)" + chain(256) + "}", "bound.json");
  // Objects without a name are called "New Object". The 255 ancestors of the last object are all
  // unnamed, hence 255 repetitions.
  std::string path;
  for (int i = 1; i < 256; ++i) {
    path += "New Object/";
  }
  try {
    (void)deepest->Instantiate();
    ADD_FAILURE() << "no error";
  } catch (const engine::FormatError& e) {
    EXPECT_EQ(std::string(e.what()),
              "bound.json: object '" + path +
                  "Last', component 'TestLabel': field 'nope': unknown field");
  }
}

TEST_F(ObjectTemplateTest, LayerNamesComeFromTheSettings) {
  // A layer's number is its position in the list, so "UI" is 2. The empty entry matters because it
  // holds place 1.
  engine::Settings settings = engine::Settings::Parse(R"({"layers": ["Default", "", "UI"]})");
  engine::Settings::SetCurrent(settings);
  auto root =
      ObjectTemplate::Parse(R"({"root": {"name": "A", "layer": "UI"}})", "m")->Instantiate();
  EXPECT_EQ(root->Layer(), 2);
  // Parsing accepts the unknown name and Instantiate rejects it, so names are looked up when a
  // copy is made.
  auto unknown = ObjectTemplate::Parse(R"({"root": {"name": "A", "layer": "HUD"}})", "m");
  EXPECT_THROW((void)unknown->Instantiate(), engine::FormatError);
  // The current settings are global; default ones are put back so that later tests do not see
  // these layer names.
  engine::Settings::SetCurrent(engine::Settings());
}

} // namespace
