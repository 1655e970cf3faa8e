/*
 * Checks that reachability starts as local area network, takes each value it is set to and reads
 * as the start value after a reset.
 */
#include "engine/net/network.h"

#include <gtest/gtest.h>

namespace {

using engine::net::Network;
using engine::net::NetworkReachability;

TEST(Network, ReachabilityIsSettableAndResets) {
  EXPECT_EQ(Network::Reachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
  struct Case {
    NetworkReachability value;
    int number;
    const char* name;
  };
  for (Case c : {Case{NetworkReachability::NotReachable, 0, "NotReachable"},
                 Case{NetworkReachability::ReachableViaCarrierDataNetwork, 1,
                      "ReachableViaCarrierDataNetwork"},
                 Case{NetworkReachability::ReachableViaLocalAreaNetwork, 2,
                      "ReachableViaLocalAreaNetwork"}}) {
    Network::Reachability(c.value);
    EXPECT_EQ(Network::Reachability(), c.value);
    // Numbers are pinned along with names, so reordering the enumerators fails here even if each
    // name still matches its value.
    EXPECT_EQ(static_cast<int>(c.value), c.number);
    EXPECT_EQ(engine::net::NetworkReachabilityName(c.value), c.name);
  }
  Network::Reset();
  EXPECT_EQ(Network::Reachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
}

} // namespace
