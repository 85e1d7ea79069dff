// platform/net/SKReachability.h — whether the network can be reached, and how, as the cloud
// framework's "Wi-Fi only" rule needs to know it.
//
// On Linux there is no cellular modem to tell apart: a working default route (IPv4 or IPv6, on an
// interface that is up and not the loopback) counts as Wi-Fi, no default route as not reachable.
// Tests set the answer with setStatusForTesting. Thread-safe; read afresh at every call.
#pragma once

#include <optional>
#include <string>

enum class ReachabilityStatus {
  notReachable = 0,
  reachableViaWWAN = 1,  // the cellular network only
  reachableViaWiFi = 2,
};

class SKReachability {
 public:
  // The status now: the test's setting when one is set, else read from the system.
  static ReachabilityStatus currentStatus();
  // Fixes the answer of currentStatus (nullopt: read the system again).
  static void setStatusForTesting(std::optional<ReachabilityStatus> status);
  // The status the routing tables describe (the texts of /proc/net/route and /proc/net/ipv6_route);
  // exposed so the reading can be tested on fixed tables.
  static ReachabilityStatus statusFromRouteTables(const std::string& ipv4Routes, const std::string& ipv6Routes);
};
