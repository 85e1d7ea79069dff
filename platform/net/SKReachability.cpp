#include "platform/net/SKReachability.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace {

// -1: no test setting; otherwise the status's value.
std::atomic<int> gTestStatus{-1};

std::string readFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr unsigned kRouteUp = 0x1;  // RTF_UP

// /proc/net/route: "Iface Destination Gateway Flags …" with hexadecimal fields; a default route
// has destination 00000000 and mask 00000000.
bool hasIPv4DefaultRoute(const std::string& table) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
    unsigned flagBits = 0;
    try {
      flagBits = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
    } catch (...) {
      continue;
    }
    if (iface != "lo" && destination == "00000000" && mask == "00000000" && (flagBits & kRouteUp)) return true;
  }
  return false;
}

// /proc/net/ipv6_route: "dest destlen src srclen nexthop metric refcnt use flags iface"; a default
// route has an all-zero destination of length 00.
bool hasIPv6DefaultRoute(const std::string& table) {
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string destination, length, source, sourceLength, nextHop, metric, refCount, use, flags, iface;
    if (!(fields >> destination >> length >> source >> sourceLength >> nextHop >> metric >> refCount >> use >> flags >> iface))
      continue;
    unsigned flagBits = 0;
    try {
      flagBits = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
    } catch (...) {
      continue;
    }
    // Unreachable routes (RTF_REJECT 0x200) also have an all-zero destination on "lo".
    if (iface != "lo" && length == "00" && destination == std::string(32, '0') && (flagBits & kRouteUp) &&
        !(flagBits & 0x200))
      return true;
  }
  return false;
}

}  // namespace

ReachabilityStatus SKReachability::currentStatus() {
  int fixed = gTestStatus.load();
  if (fixed >= 0) return static_cast<ReachabilityStatus>(fixed);
  return statusFromRouteTables(readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"));
}

void SKReachability::setStatusForTesting(std::optional<ReachabilityStatus> status) {
  gTestStatus.store(status ? static_cast<int>(*status) : -1);
}

ReachabilityStatus SKReachability::statusFromRouteTables(const std::string& ipv4Routes, const std::string& ipv6Routes) {
  if (hasIPv4DefaultRoute(ipv4Routes) || hasIPv6DefaultRoute(ipv6Routes)) return ReachabilityStatus::reachableViaWiFi;
  return ReachabilityStatus::notReachable;
}
