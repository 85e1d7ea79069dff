// Skanvo/core/NSString+HXBase.h — making texts safe for file and host names, path encoding and
// JSON parsing.
#pragma once

#include <string>

#include "platform/base/PlistValue.h"

namespace NSString_HXBase {

// Each of ";", "/", "?" and ":" becomes "-"; each of "@&=+,[]#!'*" is removed.
std::string validFilename(const std::string& text);
// A space becomes "-"; each of ";/?:@&=+$,[]#!'()*" and the right single quotation mark is removed.
std::string validHostname(const std::string& text);
// The text percent-encoded with the characters allowed in a URL path left as they are.
std::string urlencodePath(const std::string& text);
// The object parsed from the text as JSON, or a null value when it does not parse.
PlistValue JSONValue(const std::string& text);

}  // namespace NSString_HXBase
