/*
 * Lets an address through only if it parses, has a host and uses https, and provides the alert for
 * one that was refused.
 */
#include "Skanvo/settings/SVSecureWebAddress.h"

#include <cctype>

#include "HXCommon/HXCommonHelper.h"
#include "platform/locale/NSBundle.h"

std::optional<URL> SVSecureWebAddress(const std::string& text) {
  auto url = URL::URLWithString(text);
  if (!url || url->host().empty()) return std::nullopt;
  std::string scheme = url->scheme();
  // Schemes are case-insensitive, so "HTTPS" has to pass just as "https" does.
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https") return std::nullopt;
  return url;
}

void SVShowRefusedAddressAlert() {
  HXCommonHelper::showTitleWithMessage(NSLocalizedString("Unable to Open Page", ""),
                                       NSLocalizedString("The address of this page is not a secure (https) web address.", ""));
}
