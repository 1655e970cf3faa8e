/*
 * Reads the live scene into a Screen value and presses the buttons of the confirmation dialog.
 * ReadScreen and AnswerDialog both find the dialog through OpenDialog, so as long as the scene has
 * not changed in between, an answer goes to the dialog that was read. Nothing is kept between
 * calls.
 */
#include "apps/launcher/screen_reader.h"

#include "Assets/Scripts/NewUIUpdate.h"
#include "Assets/Scripts/UIUpdateConfirm.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace launcher_app {

namespace {

bool Shown(const std::shared_ptr<engine::SceneObject>& object) {
  return engine::IsLive(object) && object->ActiveInHierarchy();
}

template <class C> bool ShownComponent(const std::shared_ptr<C>& component) {
  return engine::IsLive(component) && Shown(component->Owner());
}

// The dialog whose window is visible; the first one when there are several.
std::shared_ptr<UIUpdateConfirm> OpenDialog() {
  for (const auto& dialog : engine::FindLiveComponents<UIUpdateConfirm>()) {
    if (Shown(dialog->m_comfirmWin)) {
      return dialog;
    }
  }
  return nullptr;
}

void CollectLabels(const engine::SceneObject& object, const engine::SceneObject* skip,
                   std::vector<LabelView>& out) {
  // Cuts off the whole subtree, not just this object. A null skip matches nothing, since an
  // object's address is never null.
  if (!object.ActiveInHierarchy() || &object == skip) {
    return;
  }
  for (const auto& label : object.GetComponents<engine::ui::TextLabel>()) {
    // The object is active here, but the label component itself may still be disabled.
    if (label->IsActiveAndEnabled() && !label->Text().empty()) {
      out.push_back({label, label->Text()});
    }
  }
  for (const auto& child : object.GetNode()->Children()) {
    if (auto owner = child->Owner()) {
      CollectLabels(*owner, skip, out);
    }
  }
}

} // namespace

Screen ReadScreen() {
  Screen screen;
  auto dialog = OpenDialog();
  if (dialog) {
    DialogView view;
    if (engine::IsLive(dialog->m_confirmString)) {
      view.question = dialog->m_confirmString->Text();
    }
    view.canCancel = ShownComponent(dialog->m_comfirmCancle);
    screen.dialog = std::move(view);
  }
  // Passing the window as the object to skip keeps the question and button texts from showing
  // twice, once as labels and once in the dialog.
  const engine::SceneObject* skip = dialog ? dialog->m_comfirmWin.get() : nullptr;
  for (const auto& root : engine::RootSceneObjects()) {
    if (engine::IsLive(root)) {
      CollectLabels(*root, skip, screen.labels);
    }
  }
  // Screen has room for one bar, so the first visible one is taken.
  for (const auto& update : engine::FindLiveComponents<NewUIUpdate>()) {
    if (ShownComponent(update->Cheng)) {
      screen.progress = update->Cheng->FillAmount();
      break;
    }
  }
  return screen;
}

bool AnswerDialog(bool ok) {
  auto dialog = OpenDialog();
  if (!dialog) {
    return false;
  }
  const auto& button = ok ? dialog->m_comfirmOk : dialog->m_comfirmCancle;
  // A live button can still turn the click down; its own answer is passed on.
  return engine::IsLive(button) && button->Click();
}

} // namespace launcher_app
