/*
 * Keeps one process-wide reachability value that callers set and read by hand, starting at and
 * resetting to the local area network.
 */
#include "engine/net/network.h"

namespace engine::net {

namespace {
NetworkReachability gReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
}

std::string NetworkReachabilityName(NetworkReachability value) {
  switch (value) {
  case NetworkReachability::NotReachable:
    return "NotReachable";
  case NetworkReachability::ReachableViaCarrierDataNetwork:
    return "ReachableViaCarrierDataNetwork";
  case NetworkReachability::ReachableViaLocalAreaNetwork:
    return "ReachableViaLocalAreaNetwork";
  }
  // Reached only by a number cast to the enum without a name of its own: 7 gives "7".
  return std::to_string(static_cast<int>(value));
}

NetworkReachability Network::Reachability() {
  return gReachability;
}

void Network::Reachability(NetworkReachability value) {
  gReachability = value;
}

void Network::Reset() {
  gReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
}

} // namespace engine::net
