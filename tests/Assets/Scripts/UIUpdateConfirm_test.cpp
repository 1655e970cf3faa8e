/*
 * Exercises a confirmation dialog built from generated JSON: how it shows a question, stores two
 * actions and runs them on OK or cancel. InitConfirm fills the label, stores both actions and
 * shows the window; a click then hides the window and uses up the matching action. Cancel
 * additionally asks the application to quit. The actions append to a shared list in the fixture,
 * so the tests can check which ones ran, how often and in what order.
 */
#include "Assets/Scripts/UIUpdateConfirm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/object_template.h"
#include "engine/core/application.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"

namespace {

// The dialog as the update screen carries it; the cancel button and the question are optional.
std::string DialogJson(bool withCancel, bool withQuestion) {
  // These keys are the component's field names as spelled in the code, so the spelling must stay
  // the same on both sides.
  std::string fields = R"("m_comfirmWin": "window", "m_comfirmOk": "ok")";
  if (withCancel) {
    fields += R"(, "m_comfirmCancle": "cancel")";
  }
  if (withQuestion) {
    fields += R"(, "m_confirmString": "question")";
  }
  // The cancel button and question label are in the tree whatever the flags say; only the
  // references to them are left out, so an unset field is what gets tested, not a missing child.
  return R"({"root": {"name": "Confirm", "rect": {},
    "components": [{"type": "UIUpdateConfirm", "fields": {)" +
         fields + R"(}}],
    "children": [{"name": "Window", "id": "window", "rect": {}, "children": [
      {"name": "Question", "id": "question", "rect": {}, "components": [{"type": "TextLabel"}]},
      {"name": "Ok", "id": "ok", "rect": {}, "components": [{"type": "Button"}]},
      {"name": "Cancel", "id": "cancel", "rect": {}, "components": [{"type": "Button"}]}]}]}})";
}

class UIUpdateConfirmTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
  }
  void TearDown() override { engine::Logger::Reset(); }

  std::shared_ptr<UIUpdateConfirm> Make(bool withCancel = true, bool withQuestion = true) {
    auto root =
        engine::content::ObjectTemplate::Parse(DialogJson(withCancel, withQuestion), "dialog")
            ->Instantiate();
    return root->GetComponent<UIUpdateConfirm>();
  }
  // Only the child window is hidden or shown, so its own active flag is the one to ask, not that
  // of the dialog's root object.
  static bool Shown(const UIUpdateConfirm& dialog) { return dialog.m_comfirmWin->ActiveSelf(); }

  engine::Player player;
  std::vector<std::string> ran;
};

TEST_F(UIUpdateConfirmTest, CreationHidesTheWindowAndAddsTheButtonsListeners) {
  auto dialog = Make();
  EXPECT_FALSE(Shown(*dialog));
  EXPECT_EQ(dialog->m_comfirmOk->onClick.RuntimeListenerCount(), 1u);
  EXPECT_EQ(dialog->m_comfirmCancle->onClick.RuntimeListenerCount(), 1u);
  // With no cancel button wired, creation must skip that listener and still add the one for OK.
  auto withoutCancel = Make(false);
  EXPECT_FALSE(withoutCancel->m_comfirmCancle);
  EXPECT_EQ(withoutCancel->m_comfirmOk->onClick.RuntimeListenerCount(), 1u);
}

TEST_F(UIUpdateConfirmTest, OkHidesTheWindowRunsTheOkActionOnceAndLeavesCancel) {
  auto dialog = Make();
  dialog->InitConfirm(
      "Download?", [this] { ran.push_back("ok"); }, [this] { ran.push_back("cancel"); });
  EXPECT_TRUE(Shown(*dialog));
  EXPECT_EQ(dialog->m_confirmString->Text(), "Download?");
  ASSERT_TRUE(dialog->m_comfirmOk->Click());
  EXPECT_FALSE(Shown(*dialog));
  EXPECT_EQ(ran, (std::vector<std::string>{"ok"}));
  // The OK action is cleared once used, while the cancel action stays stored until it is used or
  // replaced.
  EXPECT_TRUE(dialog->m_okAction.IsEmpty());
  EXPECT_FALSE(dialog->m_cancleAction.IsEmpty());
  dialog->OnClickOk(); // nothing stored any more: only hides
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_FALSE(engine::Application::QuitRequested());
}

// A null cancel action is a valid argument: cancel then has nothing to run, but still hides the
// window and requests the quit.
TEST_F(UIUpdateConfirmTest, CancelOfALauncherDialogQuitsWithoutRunningOk) {
  auto dialog = Make();
  dialog->InitConfirm(
      "Download?", [this] { ran.push_back("ok"); }, nullptr);
  ASSERT_TRUE(dialog->m_comfirmCancle->Click());
  EXPECT_FALSE(Shown(*dialog));
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(engine::Application::QuitRequested());
  EXPECT_FALSE(dialog->m_okAction.IsEmpty()) << "cancel leaves the OK action";
}

TEST_F(UIUpdateConfirmTest, CancelRunsAStoredCancelActionBeforeQuitting) {
  auto dialog = Make();
  dialog->InitConfirm("Q", nullptr, [this] {
    // The action records whether the quit was already requested when it ran, so "cancel" in the
    // list proves that it ran first; the reverse order would give "late".
    ran.push_back(engine::Application::QuitRequested() ? "late" : "cancel");
  });
  dialog->OnClickClose();
  EXPECT_EQ(ran, (std::vector<std::string>{"cancel"}));
  EXPECT_TRUE(dialog->m_cancleAction.IsEmpty());
  EXPECT_TRUE(engine::Application::QuitRequested());
}

TEST_F(UIUpdateConfirmTest, ASecondQuestionReplacesTheTextAndBothActions) {
  auto dialog = Make();
  dialog->InitConfirm(
      "first", [this] { ran.push_back("first ok"); }, [this] { ran.push_back("first cancel"); });
  // The second call comes with no click in between, so neither of the first question's actions may
  // run later, not even the cancel action that is replaced by null.
  dialog->InitConfirm(
      "second", [this] { ran.push_back("second ok"); }, nullptr);
  EXPECT_EQ(dialog->m_confirmString->Text(), "second");
  EXPECT_TRUE(dialog->m_cancleAction.IsEmpty()) << "an empty action replaces the stored one";
  dialog->m_comfirmOk->Click();
  EXPECT_EQ(ran, (std::vector<std::string>{"second ok"}));
}

// Guards the order of steps inside the OK handler. It has to hide the window and empty the stored
// action before running it; if it did either afterwards, it would hide the second question or drop
// its action. The first click leaves "second" on display, and the next one runs it.
TEST_F(UIUpdateConfirmTest, AnOkActionThatAsksAgainKeepsItsNewQuestion) {
  auto dialog = Make();
  dialog->InitConfirm(
      "first",
      [this, dialog] {
        ran.push_back("first");
        dialog->InitConfirm(
            "second", [this] { ran.push_back("second"); }, nullptr);
      },
      nullptr);
  dialog->m_comfirmOk->Click();
  EXPECT_TRUE(Shown(*dialog));
  EXPECT_EQ(dialog->m_confirmString->Text(), "second");
  dialog->m_comfirmOk->Click();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(UIUpdateConfirmTest, WithoutAQuestionLabelTheDialogStillWorks) {
  // The label field is unset here, so InitConfirm must skip the text yet still show the window and
  // store the actions.
  auto dialog = Make(true, false);
  dialog->InitConfirm(
      "unseen", [this] { ran.push_back("ok"); }, nullptr);
  EXPECT_TRUE(Shown(*dialog));
  dialog->m_comfirmOk->Click();
  EXPECT_EQ(ran, (std::vector<std::string>{"ok"}));
}

} // namespace
