// Both shared-instance bases are class templates, defined in the header; this file keeps the
// header compiling on its own.
#include "Assets/Scripts/AOTScript/Common/AOTSingleton.h"
