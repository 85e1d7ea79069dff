/*
 * Appends the query text as given, without encoding it, and parses the joined string as a URL.
 */
#include "Skanvo/core/NSURL+HXBase.h"

namespace NSURL_HXBase {

std::optional<URL> URLByAppendingQueryString(const URL& url, const std::string& queryString) {
  if (queryString.empty()) return url;
  std::string text = url.absoluteString() + (url.query() ? "&" : "?") + queryString;
  return URL::URLWithString(text);
}

}  // namespace NSURL_HXBase
