#pragma once

#include <cstdint>

#include "engine/core/enum_info.h"

/// The kinds of game event that `TarqSDK::SendEvent` reports to the native SDK.
enum class SDKSendEventEnum : std::uint8_t {
  CreateRole = 0,
  EnterServer = 1,
  UpdateUserInfo = 2,
  LevelUp = 3,
  BuyItem = 4,
  TutorialCompleted = 5,
};

GC_ENUM_INFO(SDKSendEventEnum, CreateRole, EnterServer, UpdateUserInfo, LevelUp, BuyItem,
             TutorialCompleted);
