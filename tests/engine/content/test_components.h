/*
 * Supplies small components whose hooks and methods only record what happened, plus one call that
 * registers them under the names used in the JSON. Registered members are filled from templates;
 * the rest are written by the code here and read by the tests.
 */
#pragma once

// Components that the content tests register and name in their templates.

#include <memory>
#include <string>
#include <vector>

#include "engine/content/type_registry.h"
#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/core/ui_event.h"

namespace content_test {

struct TestLabel : engine::Behaviour {
  std::string text;
  // A count and not a flag, so a second wake would show up.
  int awakeCount = 0;
  std::string textAtAwake;
  void Awake() override {
    ++awakeCount;
    textAtAwake = text;
  }
};

// The two events differ in their arguments, so listeners with and without a parameter can both be
// tried.
struct TestButton : engine::Behaviour {
  engine::UIEvent<> onClick;
  engine::UIEvent<int> onNumber;
};

// The values have a gap: 1 names no mood, so a value and its place in the list are different
// things.
enum class Mood : int { Calm = 0, Angry = 2 };

// Holds one field of every kind; remembers what its creation hook saw.
struct TestPanel : engine::Behaviour {
  std::string title;
  int count = 0;
  // Holds 0 to 255; the tests store 200 and expect 300 to be refused.
  std::uint8_t small = 0;
  float ratio = 0;
  bool visible = false;
  engine::Vec2 size{};
  engine::Vec3 offset{};
  engine::Color tint{};
  Mood mood = Mood::Calm;
  std::vector<int> numbers;
  std::vector<std::string> words;
  // Starts with text so that a null from a template can be told from a field never written.
  std::optional<std::string> note = "unset";
  // These references stay null until ids are resolved.
  std::shared_ptr<engine::SceneObject> window;
  std::shared_ptr<TestButton> okButton;
  std::shared_ptr<TestLabel> label;
  std::vector<std::shared_ptr<engine::SceneObject>> items;

  // From here on the members are not registered, so no template can set them.
  int okClicks = 0;
  std::vector<int> numbersTaken;
  bool awoken = false;
  std::string titleAtAwake;
  bool windowSetAtAwake = false;
  bool labelAttachedAtAwake = false;

  void Awake() override {
    awoken = true;
    titleAtAwake = title;
    windowSetAtAwake = window != nullptr;
    // The null test comes first because a panel may be created without a label.
    labelAttachedAtAwake = label != nullptr && label->Owner() != nullptr;
  }
  void OnOk() { ++okClicks; }
  void Take(int n) { numbersTaken.push_back(n); }
  // Takes a string so that binding it to the int event is a mismatch that must be refused.
  void TakeText(std::string) {}
};

// Inline because several test sources include this header. Calling it again replaces the entries,
// so each fixture may do so.
inline void RegisterTestComponents() {
  using engine::content::TypeRegistry;
  TypeRegistry::Register<TestLabel>("TestLabel").Field("text", &TestLabel::text);
  TypeRegistry::Register<TestButton>("TestButton")
      .Field("onClick", &TestButton::onClick)
      .Field("onNumber", &TestButton::onNumber);
  // The strings are what templates write; renaming one breaks the JSON that uses it.
  TypeRegistry::Register<TestPanel>("TestPanel")
      .Field("title", &TestPanel::title)
      .Field("count", &TestPanel::count)
      .Field("small", &TestPanel::small)
      .Field("ratio", &TestPanel::ratio)
      .Field("visible", &TestPanel::visible)
      .Field("size", &TestPanel::size)
      .Field("offset", &TestPanel::offset)
      .Field("tint", &TestPanel::tint)
      .Field("mood", &TestPanel::mood)
      .Field("numbers", &TestPanel::numbers)
      .Field("words", &TestPanel::words)
      .Field("note", &TestPanel::note)
      .Field("window", &TestPanel::window)
      .Field("okButton", &TestPanel::okButton)
      .Field("label", &TestPanel::label)
      .Field("items", &TestPanel::items)
      .Method("OnOk", &TestPanel::OnOk)
      .Method("Take", &TestPanel::Take)
      .Method("TakeText", &TestPanel::TakeText);
}

} // namespace content_test
