// Skanvo/sharing/localhostAdresses.h — the machine's IPv4 addresses, by interface, for the Wi-Fi
// download alert.
#pragma once

#include <map>
#include <string>

// Posted with a std::map<std::string, std::string> (interface name → dotted IPv4 text) as object.
inline constexpr const char* kLocalhostAdressesResolvedNotification = "LocalhostAdressesResolved";

class localhostAdresses {
 public:
  using AddressList = std::map<std::string, std::string>;

  // One entry per interface that is up, is not the loopback and has an IPv4 address (the last
  // one listed wins); empty when the interfaces cannot be read. Never IPv6.
  static AddressList addresses();
  // Builds addresses() and posts it as the object of "LocalhostAdressesResolved" on the calling
  // thread; posts in every case.
  static void list();
};
