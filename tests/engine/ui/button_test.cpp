/*
 * Checks when a click is delivered and how listeners wired in content live beside those added by
 * code. A click goes through Click to `onClick`, which calls the listeners; these count or log the
 * call so that the tests can compare who ran and in what order.
 */
#include "engine/ui/button.h"

#include <gtest/gtest.h>

#include "engine/content/object_template.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace {

using engine::ui::Button;

// The content's listener target.
struct Receiver : engine::Behaviour {
  // Borrowed from the test, which sets it after Instantiate. While it is null a call goes
  // unrecorded.
  std::vector<std::string>* log = nullptr;
  void OnOk() {
    if (log != nullptr) {
      log->push_back("content");
    }
  }
};

class ButtonTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Content refers to the type and its method by these strings, so both must be registered
    // before a template that uses them is instantiated.
    engine::content::TypeRegistry::Register<Receiver>("Receiver").Method("OnOk", &Receiver::OnOk);
  }
  engine::Player player;
};

TEST_F(ButtonTest, ClickReachesListenersOnlyWhenTheButtonCanBeUsed) {
  struct Case {
    const char* label;
    bool active, enabled, interactable, delivered;
  };
  // The rows after the first switch off one condition at a time, so a failing label names the
  // condition at fault.
  const Case cases[] = {
      {"usable", true, true, true, true},
      {"inactive object", false, true, true, false},
      {"disabled", true, false, true, false},
      {"not interactable", true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto o = engine::SceneObject::Create("B");
    auto button = o->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&clicks] { ++clicks; });
    o->SetActive(c.active);
    button->Enabled(c.enabled);
    button->Interactable(c.interactable);
    EXPECT_EQ(button->Click(), c.delivered);
    EXPECT_EQ(clicks, c.delivered ? 1 : 0);
  }
}

TEST_F(ButtonTest, ContentListenersStayWhenCodeReplacesItsOwn) {
  auto t = engine::content::ObjectTemplate::Parse(
      R"({"root": {"name": "Screen", "components": [
          {"type": "Receiver", "id": "receiver"},
          {"type": "Button", "fields": {"interactable": true,
           "onClick": [{"target": "receiver", "method": "OnOk"}]}}]}})",
      "memory:screen");
  auto root = t->Instantiate();
  std::vector<std::string> log;
  root->GetComponent<Receiver>()->log = &log;
  auto button = root->GetComponent<Button>();

  button->onClick.AddListener([&log] { log.push_back("a"); });
  // Drops "a" but not the listener from the content, which is why the log below starts with
  // "content".
  button->onClick.RemoveAllListeners();
  button->onClick.AddListener([&log] { log.push_back("b"); });
  button->Click();
  EXPECT_EQ(log, (std::vector<std::string>{"content", "b"}));

  // A listener whose target is gone does nothing.
  engine::Destroy(root->GetComponent<Receiver>());
  // Destroy takes effect at the end of a frame, so a step is needed before the receiver is gone.
  player.Step();
  log.clear();
  button->Click();
  EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

} // namespace
