/*
 * Checks how the text of the IPv4 and IPv6 routing tables is turned into a reachability status,
 * with tables written out here so that the machine's own network plays no part.
 */
#include <gtest/gtest.h>

#include "platform/net/SKReachability.h"

TEST(SKReachability, DefaultRouteCountsAsWiFi) {
  const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const std::string v4Default = header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  // The destination and mask are not zero: a route to the local network alone does not count as
  // reachable.
  const std::string v4LocalOnly = header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  const std::string v6Default =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
      "00000400 00000001 00000000 00000003 wlan0\n";
  // Its destination is all zeros like that of v6Default, so the destination alone cannot decide.
  const std::string v6Unreachable =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "ffffffff 00000001 00000000 00200200 lo\n";
  struct Case { std::string v4, v6; ReachabilityStatus status; } cases[] = {
      {v4Default, "", ReachabilityStatus::reachableViaWiFi},
      {v4LocalOnly, "", ReachabilityStatus::notReachable},
      {header, v6Default, ReachabilityStatus::reachableViaWiFi},
      {header, v6Unreachable, ReachabilityStatus::notReachable},
      {"", "", ReachabilityStatus::notReachable},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(SKReachability::statusFromRouteTables(cases[i].v4, cases[i].v6), cases[i].status) << i;

  SKReachability::setStatusForTesting(ReachabilityStatus::reachableViaWWAN);
  EXPECT_EQ(SKReachability::currentStatus(), ReachabilityStatus::reachableViaWWAN);
  // The forced status is static and would outlast this test, so it is given up again.
  SKReachability::setStatusForTesting(std::nullopt);
}
