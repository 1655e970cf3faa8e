#pragma once

#include "engine/core/player.h"

namespace engine::android {

/// The player's service that delivers the messages queued by `Runtime::SendMessage`, on the main
/// thread, in a frame hook (so before the behaviours' `Update`): a message queued before a frame
/// begins is delivered in that frame. Each goes to the components of the first scene object
/// active in the hierarchy with that name (`engine::FindSceneObject`) that have a receiver of
/// that method (`MessageReceivers`). A missing object or receiver logs a warning and drops the
/// message; a receiver's exception goes to the engine's logger and ends that message only.
class MessagePump {
public:
  /// Installs the frame hook on `player`.
  explicit MessagePump(Player& player);
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

  /// Makes sure `player` has a pump (the host calls this once after making its player); answers
  /// it. Messages are queued process-wide, so those sent before are delivered in the next frame.
  static MessagePump& Install(Player& player);
  /// `Install` on the current player. InvalidOperationError without a player.
  static MessagePump& Install();

  /// Delivers every message queued so far; the frame hook calls it. Main thread only.
  void DeliverPending();
  /// Messages handed to at least one receiver since this pump was made.
  [[nodiscard]] long Delivered() const { return delivered_; }

private:
  long delivered_ = 0;
};

} // namespace engine::android
