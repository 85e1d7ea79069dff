/*
 * Implements the request's header, method and JSON body handling, and builds query strings for
 * URLs. Header access goes through a map ordered without regard to ASCII case, so lookups,
 * replacements and additions agree on what counts as the same field.
 */
#include "platform/net/NSURLRequest.h"

#include <algorithm>
#include <cctype>

#include "platform/net/NSJSONSerialization.h"
#include "platform/net/NSURLError.h"

namespace {
// Changes A to Z only, so the header order does not depend on the locale.
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Names differing only in case are neither less nor greater, which the map treats as one key.
bool SKCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lowerASCII(x) < lowerASCII(y); });
}

NSURLRequest::NSURLRequest(::URL url, double timeoutInterval)
    : url_(std::move(url)), timeout_(timeoutInterval) {}

void NSURLRequest::setHTTPMethod(const std::string& method) {
  std::string upper = method;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An empty method falls back to GET.
  method_ = upper.empty() ? "GET" : upper;
}

std::optional<std::string> NSURLRequest::valueForHTTPHeaderField(const std::string& field) const {
  auto it = headers_.find(field);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

void NSURLRequest::setValueForHTTPHeaderField(std::optional<std::string> value, const std::string& field) {
  // Needed because emplace keeps an existing entry; erasing also lets the new spelling of the name
  // replace the old.
  headers_.erase(field);
  if (value) headers_.emplace(field, std::move(*value));
}

void NSURLRequest::addValueForHTTPHeaderField(const std::string& value, const std::string& field) {
  auto it = headers_.find(field);
  if (it == headers_.end()) headers_.emplace(field, value);
  else it->second += ", " + value;
}

Result<void> NSURLRequest::setJSONBody(const PlistValue& object) {
  auto data = NSJSONSerialization::dataWithJSONObject(object);
  // Returning before any member is touched keeps the request intact on failure.
  if (!data) return data.error();
  body_ = std::move(data.value());
  setValueForHTTPHeaderField("application/json", "Content-Type");
  return {};
}

std::string SKPercentEncodedQuery(const SKQueryItems& items) {
  std::string out;
  for (const auto& [name, value] : items) {
    // Even an empty item writes "=", so a non-empty result reliably means an item came before.
    if (!out.empty()) out += '&';
    out += URL::percentEncodeQueryValue(name);
    out += '=';
    out += URL::percentEncodeQueryValue(value);
  }
  return out;
}

Result<URL> SKURLByAppendingQueryItems(const URL& url, const SKQueryItems& items) {
  if (items.empty()) return url;
  std::string text = url.absoluteString();
  std::string fragment;
  // The fragment must stay last, so it is cut off and put back after the new items.
  if (auto hash = text.find('#'); hash != std::string::npos) {
    fragment = text.substr(hash);
    text.erase(hash);
  }
  // Adding a=1 to "/p" gives "/p?a=1", to "/p?" also "/p?a=1", and to "/p?b=2" gives "/p?b=2&a=1".
  text += url.query() ? (url.query()->empty() ? "" : "&") : "?";
  text += SKPercentEncodedQuery(items);
  text += fragment;
  auto result = URL::URLWithString(text);
  if (!result) return NSURLErrorWithCode(NSURLErrorBadURL);
  return *result;
}
