/*
 * Defines the event names as std::string constants, which are built during static initialisation;
 * a static initialiser in another source file may run earlier and must not read them.
 */
#include "Assets/Scripts/AOTScript/Framework/AOTEventName.h"

const std::string AOTEventName::BackToLogin = "BackToLogin";
const std::string AOTEventName::GameReviewResultOK = "GameReviewResultOK";
const std::string AOTEventName::RewardADNotOpen = "RewardADNotOpen";
const std::string AOTEventName::RewardADFailedToShow = "RewardADFailedToShow";
const std::string AOTEventName::RewardADSucceedToShow = "RewardADSucceedToShow";
const std::string AOTEventName::RewardADClose = "RewardADClose";
const std::string AOTEventName::RewardADClick = "RewardADClick";
