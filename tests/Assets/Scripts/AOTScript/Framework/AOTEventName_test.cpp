/*
 * Compares each listed event name with the text of its own identifier, so a mistyped value fails
 * here; the exact text matters because the event manager tells names apart by case and by trailing
 * spaces.
 */
#include "Assets/Scripts/AOTScript/Framework/AOTEventName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AOTEventNameTest, EachNameIsItsFieldName) {
  const std::pair<const std::string*, const char*> fields[] = {
      {&AOTEventName::BackToLogin, "BackToLogin"},
      {&AOTEventName::GameReviewResultOK, "GameReviewResultOK"},
      {&AOTEventName::RewardADNotOpen, "RewardADNotOpen"},
      {&AOTEventName::RewardADFailedToShow, "RewardADFailedToShow"},
      {&AOTEventName::RewardADSucceedToShow, "RewardADSucceedToShow"},
      {&AOTEventName::RewardADClose, "RewardADClose"},
      {&AOTEventName::RewardADClick, "RewardADClick"},
  };
  for (const auto& [field, text] : fields) {
    EXPECT_EQ(*field, text);
  }
}

} // namespace
