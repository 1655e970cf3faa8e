/*
 * Asks the player a question and runs the action stored for the chosen button. InitConfirm must
 * supply the actions before a click; each click hides the window, then runs its action.
 */
#include "Assets/Scripts/UIUpdateConfirm.h"

#include <utility>

#include "Assets/Scripts/LauncherDetail.h"
#include "engine/core/application.h"

using launcher::detail::Listener;
using launcher::detail::Live;

void UIUpdateConfirm::Awake() {
  Live(m_comfirmWin, "m_comfirmWin").SetActive(false);
  if (engine::IsLive(m_comfirmCancle)) {
    m_comfirmCancle->onClick.AddListener(Listener(this, &UIUpdateConfirm::OnClickClose));
  }
  Live(m_comfirmOk, "m_comfirmOk").onClick.AddListener(Listener(this, &UIUpdateConfirm::OnClickOk));
}

void UIUpdateConfirm::InitConfirm(const std::string& str, Action okAction, Action cancleAction) {
  Live(m_comfirmWin, "m_comfirmWin").SetActive(true);
  m_okAction = std::move(okAction);
  m_cancleAction = std::move(cancleAction);
  if (engine::IsLive(m_confirmString)) {
    m_confirmString->Text(str);
  }
}

void UIUpdateConfirm::OnClickOk() {
  // Hidden before the action runs, so a question opened by that action stays visible.
  Live(m_comfirmWin, "m_comfirmWin").SetActive(false);
  // The copy stays intact if the action calls InitConfirm and replaces the member.
  const Action ran = m_okAction;
  if (ran) {
    ran();
  }
  // An action that asked a new question keeps that question's action.
  if (m_okAction == ran) {
    m_okAction = nullptr;
  }
}

void UIUpdateConfirm::OnClickClose() {
  Live(m_comfirmWin, "m_comfirmWin").SetActive(false);
  const Action ran = m_cancleAction;
  if (ran) {
    ran();
  }
  if (m_cancleAction == ran) {
    m_cancleAction = nullptr;
  }
  // Reached even when the cancel action has opened another question.
  engine::Application::Quit();
}
