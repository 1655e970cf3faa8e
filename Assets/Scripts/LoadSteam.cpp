/*
 * Starts the launcher by activating the object that carries LoadDll.
 */
#include "Assets/Scripts/LoadSteam.h"

#include "Assets/Scripts/LauncherDetail.h"

void LoadSteam::Awake() {
  launcher::detail::SetObjectActive(loaddllEvent, true, "loaddllEvent");
}
