// Skanvo/settings/SVSecureWebAddress.h — the one check the help and more-apps screens apply to
// addresses that come from the network (FAQ pages, store pages) before opening them.
#pragma once

#include <optional>
#include <string>

#include "platform/base/URL.h"

// `text` as an absolute https address with a host; nullopt for anything else (another scheme,
// no host, not an address).
std::optional<URL> SVSecureWebAddress(const std::string& text);

// Tells the user that the page at a refused address is not opened (an alert over the top screen).
void SVShowRefusedAddressAlert();
