#pragma once

#include <memory>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/delegate.h"
#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/text_label.h"

/// The launcher's confirmation dialog: a window with a question, an OK button and an optional
/// cancel button. Cancel always ends the application.
class UIUpdateConfirm : public engine::Behaviour {
public:
  /// An action without arguments; empty is the missing action.
  using Action = engine::Delegate<void()>;

  /// The dialog window; hidden at creation, shown by `InitConfirm`, hidden by either button.
  std::shared_ptr<engine::SceneObject> m_comfirmWin;
  /// The question; optional.
  std::shared_ptr<engine::ui::TextLabel> m_confirmString;
  /// Cancel; optional.
  std::shared_ptr<engine::ui::Button> m_comfirmCancle;
  /// OK; required.
  std::shared_ptr<engine::ui::Button> m_comfirmOk;
  /// What OK runs; cleared once it has run.
  Action m_okAction;
  /// What cancel runs before the application quits; cleared once it has run.
  Action m_cancleAction;

  /// Shows the window with the question `str`, replacing the stored actions by these two (also
  /// by empty ones) and any earlier question.
  void InitConfirm(const std::string& str, Action okAction, Action cancleAction);
  /// OK: hides the window, runs the stored OK action if any, then clears it.
  void OnClickOk();
  /// Cancel: hides the window, runs the stored cancel action if any, clears it, then asks the
  /// application to quit.
  void OnClickClose();

protected:
  /// Hides the window and adds the two buttons' listeners (cancel only when it is set); the
  /// listeners that the buttons already have stay.
  void Awake() override;
};
