/*
 * Keeps the file-name formats in the standard user defaults and builds dated file names from them.
 * Reading fills in a default for each missing value and cleans both on the way out, so a raw value
 * already in the defaults is cleaned too. Writing falls back to the reader's reset branch when its
 * input is unusable. File names read the formats afresh on each call, so a change shows in the
 * next name.
 */
#include "HXCommon/NSFileManager+HXBase.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/base/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSDateFormatter.h"
#include "platform/locale/NSLocale.h"

namespace NSFileManager_HXBase {

namespace {

// The platform's newline set: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isNewline(UChar32 c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Control characters are the general categories Cc and Cf; illegal characters are code points
// Unicode does not assign and the non-characters. Bytes that are no UTF-8 count as illegal.
bool isForbidden(UChar32 c) {
  if (c < 0) return true;
  if (c == ':' || c == '/') return true;
  if (isNewline(c)) return true;
  int8_t type = u_charType(c);
  if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
  if (!u_isdefined(c)) return true;
  // The mask drops the plane bits, so the last two code points of every plane match: 0x1FFFF &
  // 0xFFFE is 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  return false;
}

std::string stringOrEmpty(const PlistValue& value) {
  const std::string* s = value.asString();
  return s ? *s : std::string();
}

}  // namespace

std::string cleanedFormatValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
  int32_t length = static_cast<int32_t>(value.size());
  for (int32_t i = 0; i < length;) {
    // U8_NEXT moves i past the sequence it reads, so the start is kept to copy the original bytes;
    // an ill-formed sequence gives a negative c and becomes one '-'. "A/B:c" comes out as "A-B-c".
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (isForbidden(c)) out += '-';
    else out.append(value, start, i - start);
  }
  return out;
}

PlistDictionary HXDefaultFilenameFormats(bool reset) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  std::optional<std::string> prefix = reset ? std::nullopt : defaults->stringForKey(kPrefixKey);
  std::optional<std::string> pattern = reset ? std::nullopt : defaults->stringForKey(kDateKey);
  if (!prefix) prefix = kDefaultFilenamePrefix;
  if (!pattern) {
    // The template names the fields and the locale sets their order and separators: for en_US it
    // gives "MM/dd/yyyy", which the cleaning below turns into "MM-dd-yyyy".
    pattern = NSDateFormatter::dateFormatFromTemplate(kDefaultDateFormatSuffix, NSLocale::currentLocaleIdentifier());
  }
  return PlistDictionary{{kPrefixKey, cleanedFormatValue(*prefix)}, {kDateKey, cleanedFormatValue(*pattern)}};
}

PlistDictionary setHXDefaultFilenameFormats(const std::optional<PlistDictionary>& formats) {
  PlistDictionary chosen;
  bool usable = false;
  if (formats) {
    auto prefixIt = formats->find(kPrefixKey);
    auto dateIt = formats->find(kDateKey);
    if (prefixIt != formats->end() && dateIt != formats->end() && prefixIt->second.asString() &&
        dateIt->second.asString()) {
      std::string prefix = *prefixIt->second.asString();
      std::string pattern = *dateIt->second.asString();
      // One empty string is accepted, so a name may consist of the date alone or the prefix alone.
      if (!prefix.empty() || !pattern.empty()) {
        chosen = {{kPrefixKey, cleanedFormatValue(prefix)}, {kDateKey, cleanedFormatValue(pattern)}};
        usable = true;
      }
    }
  }
  if (!usable) chosen = HXDefaultFilenameFormats(true);

  auto defaults = NSUserDefaults::standardUserDefaults();
  for (const char* key : {kPrefixKey, kDateKey}) {
    std::string value = stringOrEmpty(chosen[key]);
    // Compares with the raw stored object, not with HXDefaultFilenameFormats, which would hide a
    // missing or uncleaned value behind the result it returns.
    PlistValue stored = defaults->objectForKey(key);
    if (!stored.asString() || *stored.asString() != value) defaults->setObjectForKey(value, key);
  }
  return chosen;
}

PlistDictionary resetHXDefaultFilenameFormats() { return setHXDefaultFilenameFormats(std::nullopt); }

std::string generateFileNameWithExtension(const std::string& extension) {
  PlistDictionary formats = HXDefaultFilenameFormats(false);
  NSDateFormatter formatter;
  formatter.setDateFormat(stringOrEmpty(formats[kDateKey]));
  std::string date = formatter.stringFromDate(NSDate::now());
  // Going byte by byte is correct for UTF-8 as well, since ASCII bytes do not occur inside a
  // multi-byte sequence.
  for (char& c : date) {
    if (c == '/' || c == ':') c = '-';
  }
  return stringOrEmpty(formats[kPrefixKey]) + date + "." + extension;
}

}  // namespace NSFileManager_HXBase
