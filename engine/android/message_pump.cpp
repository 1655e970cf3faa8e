#include "engine/android/message_pump.h"

#include <exception>

#include "engine/android/message_receivers.h"
#include "engine/android/runtime.h"
#include "engine/core/logger.h"
#include "engine/core/scene.h"

namespace engine::android {

MessagePump::MessagePump(Player& player) {
  // The player drops its hooks before its services, so the hook never outlives this pump.
  player.AddFrameHook([this] { DeliverPending(); });
}

MessagePump& MessagePump::Install(Player& player) {
  return player.Service<MessagePump>();
}

MessagePump& MessagePump::Install() {
  return Install(Player::Current());
}

void MessagePump::DeliverPending() {
  // Messages queued by receivers during this delivery wait for the next frame.
  for (const auto& m : detail::TakeMessages()) {
    auto object = FindSceneObject(m.objectName);
    if (!IsLive(object)) {
      Logger::LogWarning("SendMessage: no active scene object named '" + m.objectName +
                         "' for the message " + m.method);
      continue;
    }
    try {
      if (MessageReceivers::Deliver(*object, m.method, m.message) == 0) {
        Logger::LogWarning("SendMessage " + m.method + " has no receiver on the scene object '" +
                           m.objectName + "'");
      } else {
        ++delivered_;
      }
    } catch (const std::exception& e) {
      Logger::LogException(e);
    }
  }
}

} // namespace engine::android
