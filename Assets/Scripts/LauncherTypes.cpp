/*
 * Binds the names used in scenes and templates to the members of five launcher components. Each
 * chain registers a class under a string, then pairs further strings with member pointers. A
 * static initialiser at the end of the file runs the function during loading, so no caller has to.
 * The strings are what content refers to, so a member renamed in C++ must keep its string here.
 */
#include "Assets/Scripts/LauncherTypes.h"

#include "Assets/Scripts/LoadDll.h"
#include "Assets/Scripts/LoadSteam.h"
#include "Assets/Scripts/NewUIUpdate.h"
#include "Assets/Scripts/UILine.h"
#include "Assets/Scripts/UIUpdateConfirm.h"
#include "engine/content/type_registry.h"

void RegisterLauncherTypes() {
  using engine::content::TypeRegistry;
  // The field holds the component itself, not its scene object; LoadSteam looks up the owner when
  // it activates it.
  TypeRegistry::Register<LoadSteam>("LoadSteam").Field("loaddllEvent", &LoadSteam::loaddllEvent);
  // Only the references that content fills in are listed; the wait and the key arrays are set up
  // by the constructor.
  TypeRegistry::Register<LoadDll>("LoadDll")
      .Field("SplashRoot", &LoadDll::SplashRoot)
      .Field("Load1", &LoadDll::Load1)
      .Field("Load2", &LoadDll::Load2)
      .Field("Logo", &LoadDll::Logo)
      .Field("Bg", &LoadDll::Bg);
  // EnterGame goes through Method rather than Field, which makes a function reachable by name
  // beside the data.
  TypeRegistry::Register<NewUIUpdate>("NewUIUpdate")
      .Field("m_UIUpdateConfirm", &NewUIUpdate::m_UIUpdateConfirm)
      .Field("txtTips", &NewUIUpdate::txtTips)
      .Field("Cheng", &NewUIUpdate::Cheng)
      .Field("text1", &NewUIUpdate::text1)
      .Field("text2", &NewUIUpdate::text2)
      .Field("audioSource", &NewUIUpdate::audioSource)
      .Field("m_lineObj", &NewUIUpdate::m_lineObj)
      .Field("m_sl", &NewUIUpdate::m_sl)
      .Field("m_tcnB", &NewUIUpdate::m_tcnB)
      .Field("m_krnB", &NewUIUpdate::m_krnB)
      .Field("m_fixbtn", &NewUIUpdate::m_fixbtn)
      .Field("UIRoot", &NewUIUpdate::UIRoot)
      .Field("btnLine", &NewUIUpdate::btnLine)
      .Field("iLine", &NewUIUpdate::iLine)
      .Field("eventSystem", &NewUIUpdate::eventSystem)
      .Field("audioListener", &NewUIUpdate::audioListener)
      .Method("EnterGame", &NewUIUpdate::EnterGame);
  // The spelling "comfirm" is part of the registered names, so content has to match it letter for
  // letter.
  TypeRegistry::Register<UIUpdateConfirm>("UIUpdateConfirm")
      .Field("m_comfirmWin", &UIUpdateConfirm::m_comfirmWin)
      .Field("m_confirmString", &UIUpdateConfirm::m_confirmString)
      .Field("m_comfirmCancle", &UIUpdateConfirm::m_comfirmCancle)
      .Field("m_comfirmOk", &UIUpdateConfirm::m_comfirmOk)
      .Method("OnClickOk", &UIUpdateConfirm::OnClickOk)
      .Method("OnClickClose", &UIUpdateConfirm::OnClickClose);
  TypeRegistry::Register<UILine>("UILine")
      .Field("btnClose", &UILine::btnClose)
      .Field("inputField", &UILine::inputField)
      .Field("btnGuoFu", &UILine::btnGuoFu)
      .Field("btnYuan", &UILine::btnYuan)
      .Field("txt", &UILine::txt);
}

namespace {
// The library registers its types as it loads, before any scene names them.
[[maybe_unused]] const bool kRegistered = (RegisterLauncherTypes(), true);
} // namespace
