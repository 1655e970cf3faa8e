/*
 * Builds a small panel from an inline JSON template, clicks its buttons and checks what that
 * leaves in the label, the preferences and the quit request. The fixture points the preferences at
 * a temporary folder and sets a known access code before it instantiates the panel. The tests then
 * type into the input field, click a route button and read the engine's global state. Because that
 * state outlives a single test, both ends of the fixture reset it.
 */
#include "Assets/Scripts/UILine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/content/object_template.h"
#include "engine/core/application.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/preferences.h"
#include "engine/core/settings.h"
#include "tests/support/temp_dir.h"

namespace {

// The values under "fields" are ids of the children below, so renaming an id means changing both
// places. The first test also searches this text for the name entry, so its exact spelling and
// spacing matter.
constexpr const char* kPanel = R"({"root": {"name": "Route", "rect": {},
  "components": [{"type": "UILine", "fields": {"btnClose": "close", "inputField": "code",
    "btnGuoFu": "guofu", "btnYuan": "yuan", "txt": "message"}}],
  "children": [
    {"name": "Close", "id": "close", "rect": {}, "components": [{"type": "Button"}]},
    {"name": "Code", "id": "code", "rect": {}, "components": [{"type": "InputField"}]},
    {"name": "GuoFu", "id": "guofu", "rect": {}, "components": [{"type": "Button"}]},
    {"name": "Yuan", "id": "yuan", "rect": {}, "components": [{"type": "Button"}]},
    {"name": "Message", "id": "message", "rect": {}, "components": [{"type": "TextLabel"}]}]}})";

class UILineTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    // The data path has to be set before the preferences reload; otherwise they would be read from
    // whatever folder was current before.
    engine::Application::PersistentDataPath(temp.Path().string());
    engine::Preferences::ReloadForTests();
    engine::Settings::SetCurrent(engine::Settings::Parse(R"({"routeAccessCode": "12345678"})"));
    panel = engine::content::ObjectTemplate::Parse(kPanel, "route")
                ->Instantiate()
                ->GetComponent<UILine>();
  }
  void TearDown() override {
    engine::Settings::SetCurrent(engine::Settings());
    engine::Logger::Reset();
    engine::Application::PersistentDataPath("");
  }

  testing_support::TempDir temp;
  // Members are destroyed in reverse order, so the panel reference goes before the player, and the
  // player before the temporary folder.
  engine::Player player;
  std::shared_ptr<UILine> panel;
};

TEST_F(UILineTest, CreationReplacesOnlyTheRunTimeListenersOfItsButtons) {
  EXPECT_EQ(panel->btnClose->onClick.RuntimeListenerCount(), 1u);
  EXPECT_EQ(panel->btnGuoFu->onClick.RuntimeListenerCount(), 1u);
  EXPECT_EQ(panel->btnYuan->onClick.RuntimeListenerCount(), 1u);

  // A panel that wakes later drops the run-time listeners given before; content's stay.
  std::string inactive = kPanel;
  // The replaced text, from the opening quote of "name" through the comma after "Route", is
  // exactly 16 characters long; a different name needs a different count.
  inactive.replace(inactive.find(R"("name": "Route",)"), 16,
                   R"("name": "Route", "active": false,)");
  auto root = engine::content::ObjectTemplate::Parse(inactive, "route")->Instantiate();
  auto sleeping = root->GetComponent<UILine>();
  // The run-time listener adds 1 and the persistent one 100, so a total of 100 proves that one
  // click ran the persistent listener once and the other not at all.
  int calls = 0;
  sleeping->btnGuoFu->onClick.AddListener([&calls] { ++calls; });
  sleeping->btnGuoFu->onClick.AddPersistentListener([&calls] { calls += 100; });
  root->SetActive(true);
  EXPECT_EQ(sleeping->btnGuoFu->onClick.RuntimeListenerCount(), 1u);
  sleeping->inputField->Text("wrong");
  sleeping->btnGuoFu->Click();
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(sleeping->txt->Text(), "passwd wrong");
}

TEST_F(UILineTest, TheAccessCodeStoresTheRouteAndQuits) {
  struct Case {
    const char* typed;
    bool guoFu;
  };
  // Leading zeros, a plus sign and surrounding blanks are accepted, so the code is matched as a
  // number and not character by character.
  const Case cases[] = {
      {"12345678", true},     {"12345678", false}, {"0012345678", true},
      {" 12345678\t", false}, {"+12345678", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Without clearing both, the key and quit request left by the previous case would satisfy the
    // checks of this one.
    engine::Preferences::DeleteKey("Xianlu");
    engine::Application::ClearQuitRequest();
    panel->inputField->Text(c.typed);
    ASSERT_TRUE((c.guoFu ? panel->btnGuoFu : panel->btnYuan)->Click());
    ASSERT_TRUE(engine::Preferences::HasKey("Xianlu"));
    EXPECT_EQ(engine::Preferences::GetInt("Xianlu", -1), c.guoFu ? 1 : 0);
    EXPECT_TRUE(engine::Application::QuitRequested());
    EXPECT_EQ(panel->txt->Text(), "");
  }
  // The route survives a restart: the file holds it.
  engine::Preferences::ReloadForTests();
  // The last case clicked btnGuoFu, so the value read back is 1.
  EXPECT_EQ(engine::Preferences::GetInt("Xianlu", -1), 1);
}

TEST_F(UILineTest, AnyOtherTextShowsPasswdWrongAndStoresNothing) {
  // The last few inputs probe the number parsing: 2147483648 is one above the largest signed
  // 32-bit value, and "12345678.0" has the right value but is not a plain integer.
  for (const char* typed : {"", "   ", "abc", "1234567", "12345679", "12345678x", "1234 5678",
                            "-12345678", "++12345678", "99999999999", "2147483648", "12345678.0"}) {
    SCOPED_TRACE(typed);
    panel->txt->Text("");
    panel->inputField->Text(typed);
    panel->btnGuoFu->Click();
    panel->btnYuan->Click();
    EXPECT_EQ(panel->txt->Text(), "passwd wrong");
    EXPECT_EQ(panel->inputField->Text(), typed) << "the typed text stays";
    EXPECT_FALSE(engine::Preferences::HasKey("Xianlu"));
    EXPECT_FALSE(engine::Application::QuitRequested());
  }
}

TEST_F(UILineTest, WithoutACodeInTheSettingsNothingMatches) {
  engine::Settings::SetCurrent(engine::Settings());
  // Zero is the telling input here: it would match if an absent code were treated as the number 0.
  panel->inputField->Text("0");
  panel->btnGuoFu->Click();
  EXPECT_EQ(panel->txt->Text(), "passwd wrong");
  EXPECT_FALSE(engine::Preferences::HasKey("Xianlu"));
}

TEST_F(UILineTest, CloseHidesThePanelWhichKeepsItsMessageAndText) {
  panel->inputField->Text("nope");
  panel->btnYuan->Click();
  ASSERT_TRUE(panel->btnClose->Click());
  EXPECT_FALSE(panel->Owner()->ActiveSelf());
  // Showing the panel again must not repeat its wake-up work, which would clear nothing but could
  // add a second listener to the button.
  panel->Owner()->SetActive(true);
  EXPECT_EQ(panel->txt->Text(), "passwd wrong");
  EXPECT_EQ(panel->inputField->Text(), "nope");
  EXPECT_EQ(panel->btnClose->onClick.RuntimeListenerCount(), 1u) << "it wakes only once";
}

} // namespace
