#pragma once

#include <string>

/// The names of the events that the system itself raises on `AOTEventMgr`, each equal to its
/// field name.
class AOTEventName {
public:
  /// The account changed or the SDK asked for a return to the login screen.
  static const std::string BackToLogin;
  /// The player answered the in-app review positively or asked for help.
  static const std::string GameReviewResultOK;
  /// A rewarded advert could not be opened.
  static const std::string RewardADNotOpen;
  /// A rewarded advert failed to show.
  static const std::string RewardADFailedToShow;
  /// A rewarded advert was shown.
  static const std::string RewardADSucceedToShow;
  /// A rewarded advert was closed.
  static const std::string RewardADClose;
  /// A rewarded advert was clicked.
  static const std::string RewardADClick;
};
