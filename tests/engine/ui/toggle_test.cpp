/*
 * Checks when a toggle raises `onValueChanged` and how content sets it up. The value can change
 * through IsOn, through Click or quietly, and the tests record what the listeners receive, both
 * those added in code and those wired to a component by the content.
 */
#include "engine/ui/toggle.h"

#include <gtest/gtest.h>

#include "engine/content/object_template.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"

namespace {

using engine::ui::Toggle;

// Listener target for content. Set takes the new value while Any takes nothing, which shows that
// the event can call either kind of method.
struct Switchboard : engine::Behaviour {
  std::vector<bool> seen;
  int plain = 0;
  void Set(bool on) { seen.push_back(on); }
  void Any() { ++plain; }
};

class ToggleTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::content::TypeRegistry::Register<Switchboard>("Switchboard")
        .Method("Set", &Switchboard::Set)
        .Method("Any", &Switchboard::Any);
  }
  engine::Player player;
};

TEST_F(ToggleTest, ValueChangeRaisesTheEventOnlyOnChange) {
  auto toggle = engine::SceneObject::Create("T")->AddComponent<Toggle>();
  std::vector<bool> seen;
  toggle->onValueChanged.AddListener([&seen](bool on) { seen.push_back(on); });
  // A new toggle is off, so this is no change and raises nothing.
  toggle->IsOn(false);
  toggle->IsOn(true);
  toggle->IsOn(true);
  toggle->SetIsOnWithoutNotify(false);
  EXPECT_FALSE(toggle->IsOn());
  EXPECT_TRUE(toggle->Click());
  toggle->Interactable(false);
  EXPECT_FALSE(toggle->Click());
  // One true comes from IsOn(true), the other from Click turning the quietly set false back on.
  // The repeated value, the quiet change and the refused click add nothing.
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
  EXPECT_TRUE(toggle->IsOn());
}

TEST_F(ToggleTest, ContentSetsTheValueQuietlyAndWiresListeners) {
  auto root = engine::content::ObjectTemplate::Parse(
                  R"({"root": {"name": "T", "components": [
                      {"type": "Switchboard", "id": "board"},
                      {"type": "Toggle", "fields": {"isOn": true, "onValueChanged": [
                        {"target": "board", "method": "Set"},
                        {"target": "board", "method": "Any"}]}}]}})",
                  "memory:toggle")
                  ->Instantiate();
  auto toggle = root->GetComponent<Toggle>();
  auto board = root->GetComponent<Switchboard>();
  EXPECT_TRUE(toggle->IsOn());
  // The content turned the toggle on without calling the listeners it wired.
  EXPECT_TRUE(board->seen.empty());
  // Removes listeners added by code; the two from the content still run on the next change, once
  // each.
  toggle->onValueChanged.RemoveAllListeners();
  toggle->IsOn(false);
  EXPECT_EQ(board->seen, (std::vector<bool>{false}));
  EXPECT_EQ(board->plain, 1);
}

} // namespace
