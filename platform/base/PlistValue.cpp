/*
 * Implements a variant value for property lists, with its conversions to and from JSON and base64.
 * Arrays and dictionaries sit behind shared pointers, so copies share them until one is changed
 * through a mutable accessor. Dates, data and URLs have no JSON type and are written as one-key
 * objects, which are read back only in tagged mode. Reading is limited in depth, both for text and
 * for JSON values built in memory.
 */
#include "platform/base/PlistValue.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/base/JSONText.h"
#include "platform/base/Log.h"

std::optional<bool> PlistValue::asBool() const {
  if (auto b = std::get_if<bool>(&v_)) return *b;
  if (auto i = std::get_if<std::int64_t>(&v_)) return *i != 0;
  if (auto d = std::get_if<double>(&v_)) return *d != 0;
  return std::nullopt;
}

std::optional<std::int64_t> PlistValue::asInteger() const {
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  if (auto i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto d = std::get_if<double>(&v_)) {
    // Converting a double outside the int64 range is undefined, so the cut is made a little below
    // the limit of about 9.22e18. NaN and infinities give nothing too.
    if (!std::isfinite(*d) || *d >= 9.2e18 || *d <= -9.2e18) return std::nullopt;
    // Drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<double> PlistValue::asReal() const {
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
  if (auto i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

std::optional<NSDate> PlistValue::asDate() const {
  if (auto d = std::get_if<NSDate>(&v_)) return *d;
  return std::nullopt;
}

const PlistArray* PlistValue::asArray() const {
  auto p = std::get_if<std::shared_ptr<PlistArray>>(&v_);
  // The pointer is borrowed and stays valid only while some value still holds this array.
  return p ? p->get() : nullptr;
}

const PlistDictionary* PlistValue::asDictionary() const {
  auto p = std::get_if<std::shared_ptr<PlistDictionary>>(&v_);
  return p ? p->get() : nullptr;
}

PlistArray* PlistValue::mutableArray() {
  auto p = std::get_if<std::shared_ptr<PlistArray>>(&v_);
  if (!p) return nullptr;
  // Copy on write: if another value shares the array, this one gets its own copy first, so the
  // change does not show there. Nested containers stay shared until they are changed through their
  // own accessors.
  if (p->use_count() > 1) *p = std::make_shared<PlistArray>(**p);
  return p->get();
}

PlistDictionary* PlistValue::mutableDictionary() {
  auto p = std::get_if<std::shared_ptr<PlistDictionary>>(&v_);
  if (!p) return nullptr;
  if (p->use_count() > 1) *p = std::make_shared<PlistDictionary>(**p);
  return p->get();
}

// One static object, so references to it stay valid after the value that was searched is gone.
const PlistValue& PlistValue::null() {
  static const PlistValue value;
  return value;
}

// A missing key or a value that is no dictionary gives the shared null, so lookups can be chained
// without checks in between.
const PlistValue& PlistValue::operator[](const std::string& key) const {
  if (auto dict = asDictionary()) {
    if (auto it = dict->find(key); it != dict->end()) return it->second;
  }
  return null();
}

bool PlistValue::operator==(const PlistValue& other) const {
  if (isNumber() && other.isNumber()) {
    // Numbers compare by value across kinds: integer 2 equals real 2.0. Two integers skip this
    // path, since large ones would lose digits as doubles.
    if (kind() == Kind::Real || other.kind() == Kind::Real) return *asReal() == *other.asReal();
    return *asInteger() == *other.asInteger();
  }
  if (kind() != other.kind()) return false;
  switch (kind()) {
    // Containers are compared by content; comparing the variants would only compare the shared
    // pointers.
    case Kind::Array: return *asArray() == *other.asArray();
    case Kind::Dictionary: return *asDictionary() == *other.asDictionary();
    case Kind::Date: return asDate() == other.asDate();
    case Kind::URL: return *asURL() == *other.asURL();
    default: return v_ == other.v_;
  }
}

nlohmann::json PlistValue::toJSON() const {
  using nlohmann::json;
  switch (kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return std::get<bool>(v_);
    case Kind::Integer: return std::get<std::int64_t>(v_);
    case Kind::Real: return std::get<double>(v_);
    case Kind::String: return std::get<std::string>(v_);
    // The same one-key form that plistFromJSON recognises when tagged is set.
    case Kind::Data: return json{{"$data", base64Encode(std::get<PlistData>(v_))}};
    case Kind::Date: return json{{"$date", std::get<NSDate>(v_).timeIntervalSince1970}};
    case Kind::URL: return json{{"$url", std::get<::URL>(v_).absoluteString()}};
    case Kind::Array: {
      json out = json::array();
      for (const auto& item : *asArray()) out.push_back(item.toJSON());
      return out;
    }
    case Kind::Dictionary: {
      json out = json::object();
      for (const auto& [k, item] : *asDictionary()) out[k] = item.toJSON();
      return out;
    }
  }
  return nullptr;
}

namespace {

// Converts `j`, or nothing when it nests deeper than the outside-text limit: values built in
// memory can be arbitrarily deep, and a plist that deep would overflow whoever walks it next.
std::optional<PlistValue> plistFromJSON(const nlohmann::json& j, bool tagged, std::size_t depth) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return PlistValue(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return PlistValue(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      // Too large for int64, so it is kept as a double, at the cost of exact digits.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return PlistValue(static_cast<double>(u));
      return PlistValue(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return PlistValue(j.get<double>());
    case nlohmann::json::value_t::string: return PlistValue(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      // The outermost container has depth 0, so 512 nested levels pass and the next one, at depth
      // 512, fails the whole conversion.
      if (depth >= kJSONMaxNestingDepth) return std::nullopt;
      PlistArray out;
      out.reserve(j.size());
      for (const auto& item : j) {
        auto value = plistFromJSON(item, tagged, depth + 1);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
      }
      return PlistValue(std::move(out));
    }
    case nlohmann::json::value_t::object: {
      if (depth >= kJSONMaxNestingDepth) return std::nullopt;
      // Only an object with exactly one key can be a tag. If its content does not decode, it falls
      // through and is kept as an ordinary dictionary.
      if (tagged && j.size() == 1) {
        auto it = j.begin();
        if (it.key() == "$data" && it->is_string()) {
          if (auto bytes = base64Decode(it->get<std::string>())) return PlistValue(std::move(*bytes));
        } else if (it.key() == "$date" && it->is_number()) {
          return PlistValue(NSDate{it->get<double>()});
        } else if (it.key() == "$url" && it->is_string()) {
          if (auto url = ::URL::URLWithString(it->get<std::string>())) return PlistValue(std::move(*url));
        }
      }
      PlistDictionary out;
      for (auto it = j.begin(); it != j.end(); ++it) {
        auto value = plistFromJSON(*it, tagged, depth + 1);
        if (!value) return std::nullopt;
        out.emplace(it.key(), std::move(*value));
      }
      return PlistValue(std::move(out));
    }
    // JSON null ends up here, as does any type without a plist counterpart.
    default: return PlistValue();
  }
}

}  // namespace

PlistValue PlistValue::fromJSON(const nlohmann::json& j, bool tagged) {
  auto value = plistFromJSON(j, tagged, 0);
  if (!value) {
    SK_LOG_ERROR("JSON value nested deeper than {} levels read as null", kJSONMaxNestingDepth);
    return PlistValue();
  }
  return std::move(*value);
}

std::string PlistValue::toJSONString(bool pretty) const {
  // An indent of -1 puts everything on one line. Invalid UTF-8 in a string is replaced, where the
  // default handler would throw.
  return toJSON().dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<PlistValue> PlistValue::fromJSONString(const std::string& text, bool tagged) {
  auto j = parseJSONText(text);
  if (!j) return j.error();
  return fromJSON(*j, tagged);
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(const PlistData& data) {
  std::string out;
  // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // Packs three bytes into 24 bits and cuts them into four 6-bit indexes. Bytes 1, 2, 3 give
    // 66051, then 0, 16, 8, 3, which is "AQID".
    std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left over. A single byte 1 becomes "AQ=="; with two, the third character
  // carries data and only the last is padding.
  if (std::size_t rest = data.size() - i) {
    std::uint32_t n = data[i] << 16;
    if (rest == 2) n |= data[i + 1] << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<PlistData> base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  PlistData out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int a = value(text[i]), b = value(text[i + 1]);
    bool last = i + 4 == text.size();
    // -2 marks padding, which counts only in the last group; elsewhere '=' gives -1 like any other
    // foreign character.
    int c = last && text[i + 2] == '=' ? -2 : value(text[i + 2]);
    int d = last && text[i + 3] == '=' ? -2 : value(text[i + 3]);
    // The last condition refuses padding followed by data, as in "AQ=D".
    if (a < 0 || b < 0 || c == -1 || d == -1 || (c == -2 && d != -2)) return std::nullopt;
    std::uint32_t n = (a << 18) | (b << 12) | ((c < 0 ? 0 : c) << 6) | (d < 0 ? 0 : d);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    // Padding shortens the output: "AQ==" gives one byte and "AQI=" gives two.
    if (c >= 0) out.push_back(static_cast<std::uint8_t>((n >> 8) & 255));
    if (d >= 0) out.push_back(static_cast<std::uint8_t>(n & 255));
  }
  return out;
}
