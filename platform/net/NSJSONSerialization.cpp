/*
 * Converts between JSON bytes and property-list values, reporting problems as errors in the
 * Result. Reading parses first and then checks the top level; writing checks the whole value tree
 * before any text is produced.
 */
#include "platform/net/NSJSONSerialization.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/base/JSONText.h"

namespace {

NSError corrupt(const std::string& message) {
  return NSError(kSKCocoaErrorDomain, NSPropertyListReadCorruptError, message);
}

// JSON has no data, date or URL values and no infinities; writing them would silently change
// what the receiver sees.
bool representable(const PlistValue& value) {
  // Recurses through containers, so a single date deep inside an array makes the entire object
  // unwritable.
  switch (value.kind()) {
    case PlistValue::Kind::Data:
    case PlistValue::Kind::Date:
    case PlistValue::Kind::URL:
      return false;
    case PlistValue::Kind::Real:
      return std::isfinite(*value.asReal());
    case PlistValue::Kind::Array:
      for (const auto& item : *value.asArray()) {
        if (!representable(item)) return false;
      }
      return true;
    case PlistValue::Kind::Dictionary:
      for (const auto& [key, item] : *value.asDictionary()) {
        if (!representable(item)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

Result<PlistValue> NSJSONSerialization::JSONObjectWithData(const PlistData& data, bool allowFragments) {
  if (data.empty()) return corrupt("Unable to parse empty data.");
  auto parsed = parseJSONText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  // Syntax errors are passed on exactly as the parser reported them.
  if (!parsed) return parsed.error();
  const nlohmann::json& json = *parsed;
  // Valid JSON such as 42 parses but is still refused here unless fragments are allowed.
  if (!allowFragments && !json.is_object() && !json.is_array()) {
    return corrupt("JSON text did not start with array or object and option to allow fragments not set.");
  }
  return PlistValue::fromJSON(json, /*tagged=*/false);
}

Result<PlistData> NSJSONSerialization::dataWithJSONObject(const PlistValue& object) {
  if (!representable(object)) return corrupt("Invalid type in JSON write.");
  // Indent -1 gives compact output and non-ASCII stays unescaped. The replace handler turns
  // invalid UTF-8 into U+FFFD, where the default handler would throw an exception.
  std::string text = object.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return PlistData(text.begin(), text.end());
}
