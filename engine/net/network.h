#pragma once

#include <string>

namespace engine::net {

/// How the device reaches the network, with its fixed values.
enum class NetworkReachability : int {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

/// "NotReachable", "ReachableViaCarrierDataNetwork", "ReachableViaLocalAreaNetwork"; other values
/// give their decimal number.
[[nodiscard]] std::string NetworkReachabilityName(NetworkReachability value);

/// The device's network state. On this platform nothing measures it: it is a process-wide value,
/// a local area network until something (a test, a launcher option) sets it.
class Network {
public:
  Network() = delete;

  /// The current reachability; `ReachableViaLocalAreaNetwork` unless set.
  [[nodiscard]] static NetworkReachability Reachability();
  /// Sets the reachability that `Reachability()` answers from now on.
  static void Reachability(NetworkReachability value);
  /// Back to the start state (a local area network).
  static void Reset();
};

} // namespace engine::net
