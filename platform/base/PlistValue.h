// platform/base/PlistValue.h — the property-list value components pass to each other and
// persist: null, bool, integer, real, string, data, date, URL, array and dictionary.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Error.h"
#include "platform/base/NSDate.h"
#include "platform/base/URL.h"

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;
using PlistData = std::vector<std::uint8_t>;

class PlistValue {
 public:
  enum class Kind { Null, Bool, Integer, Real, String, Data, Date, URL, Array, Dictionary };

  PlistValue() = default;  // null
  PlistValue(std::nullptr_t) {}
  PlistValue(bool b) : v_(b) {}
  PlistValue(int i) : v_(static_cast<std::int64_t>(i)) {}
  PlistValue(long i) : v_(static_cast<std::int64_t>(i)) {}
  PlistValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
  PlistValue(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  PlistValue(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  PlistValue(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
  PlistValue(double d) : v_(d) {}
  PlistValue(float d) : v_(static_cast<double>(d)) {}
  PlistValue(const char* s) : v_(std::string(s)) {}
  PlistValue(std::string s) : v_(std::move(s)) {}
  PlistValue(PlistData d) : v_(std::move(d)) {}
  PlistValue(NSDate d) : v_(d) {}
  PlistValue(::URL u) : v_(std::move(u)) {}
  PlistValue(PlistArray a) : v_(std::make_shared<PlistArray>(std::move(a))) {}
  PlistValue(PlistDictionary d) : v_(std::make_shared<PlistDictionary>(std::move(d))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Real || kind() == Kind::Bool; }

  // Typed reads. Each returns nullopt/nullptr when the value is of another kind; numbers convert
  // among bool, integer and real as the platform's NSNumber does.
  std::optional<bool> asBool() const;
  std::optional<std::int64_t> asInteger() const;
  std::optional<double> asReal() const;
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const PlistData* asData() const { return std::get_if<PlistData>(&v_); }
  std::optional<NSDate> asDate() const;
  const ::URL* asURL() const { return std::get_if<::URL>(&v_); }
  const PlistArray* asArray() const;
  const PlistDictionary* asDictionary() const;
  // Mutable access; copies the container first when it is shared (values behave as values).
  PlistArray* mutableArray();
  PlistDictionary* mutableDictionary();

  // Dictionary lookup: the value under `key`, or a null value when absent or not a dictionary.
  const PlistValue& operator[](const std::string& key) const;

  bool operator==(const PlistValue& other) const;

  // JSON with tagged forms for the kinds JSON lacks: {"$data": base64}, {"$date": seconds since
  // 1970}, {"$url": absolute string}. fromJSON reads back what toJSON wrote, and any plain JSON;
  // with `tagged` false, objects are always read as dictionaries (for JSON from outside).
  nlohmann::json toJSON() const;
  static PlistValue fromJSON(const nlohmann::json& json, bool tagged = true);
  std::string toJSONString(bool pretty = false) const;
  static Result<PlistValue> fromJSONString(const std::string& text, bool tagged = true);

  static const PlistValue& null();

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, PlistData, NSDate, ::URL,
               std::shared_ptr<PlistArray>, std::shared_ptr<PlistDictionary>>
      v_;
};

// Base64 of bytes (standard alphabet, padded) and back; nullopt for text that is not base64.
std::string base64Encode(const PlistData& data);
std::optional<PlistData> base64Decode(const std::string& text);
