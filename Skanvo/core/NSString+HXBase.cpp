/*
 * Cleans texts by literal replacements on a copy, and hands path encoding and JSON parsing to the
 * platform types.
 */
#include "Skanvo/core/NSString+HXBase.h"

#include <string_view>

#include "platform/base/URL.h"

namespace NSString_HXBase {

namespace {

// The search resumes behind the inserted text, so a replacement containing `what` is not replaced
// again. `what` must not be empty, or the loop would never end.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

// Spaces and dots stay: "a/b #1.pdf" gives "a-b 1.pdf". A text made only of removed characters
// gives an empty name.
std::string validFilename(const std::string& text) {
  std::string out = text;
  for (std::string_view c : {";", "/", "?", ":"}) replaceAll(out, c, "-");
  for (std::string_view c : {"@", "&", "=", "+", ",", "[", "]", "#", "!", "'", "*"}) replaceAll(out, c, "");
  return out;
}

std::string validHostname(const std::string& text) {
  std::string out = text;
  replaceAll(out, " ", "-");
  for (std::string_view c : {";", "/", "?", ":", "@", "&", "=", "+", "$", ",", "[", "]", "#", "!", "'", "(", ")", "*",
                             "\xE2\x80\x99"}) {
    replaceAll(out, c, "");
  }
  return out;
}

std::string urlencodePath(const std::string& text) { return URL::percentEncodePath(text); }

PlistValue JSONValue(const std::string& text) {
  auto parsed = PlistValue::fromJSONString(text, /*tagged=*/false);
  return parsed ? std::move(parsed).value() : PlistValue();
}

}  // namespace NSString_HXBase
