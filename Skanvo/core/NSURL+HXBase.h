// Skanvo/core/NSURL+HXBase.h — adding a query to a URL.
#pragma once

#include <optional>
#include <string>

#include "platform/base/URL.h"

namespace NSURL_HXBase {

// The URL itself for an empty text; otherwise the URL's absolute string, then "&" when it has a
// query already or "?" when it has none, then the text. nullopt when the result is no URL.
std::optional<URL> URLByAppendingQueryString(const URL& url, const std::string& queryString);

}  // namespace NSURL_HXBase
