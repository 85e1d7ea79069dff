/*
 * Walks the system's interface list, keeps the numeric IPv4 text of interfaces that are up and not
 * loopback, and returns the map or posts it synchronously.
 */
#include "Skanvo/sharing/localhostAdresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "platform/foundation/NSNotificationCenter.h"

localhostAdresses::AddressList localhostAdresses::addresses() {
  AddressList list;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return list;
  // getifaddrs allocates the whole chain, so this owner frees it however the function returns.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(all, ::freeifaddrs);
  for (ifaddrs* entry = all; entry; entry = entry->ifa_next) {
    // ifa_addr can be null for an interface without an address, and the family test below
    // dereferences it.
    if (!entry->ifa_addr || !entry->ifa_name) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    if (entry->ifa_addr->sa_family != AF_INET) continue;
    char host[46];
    if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    list[entry->ifa_name] = host;
  }
  return list;
}

void localhostAdresses::list() {
  NSNotificationCenter::defaultCenter().postNotificationName(kLocalhostAdressesResolvedNotification,
                                                             std::make_shared<AddressList>(addresses()));
}
