// platform/avfoundation/AVFoundationTypes.cpp — see AVFoundationTypes.h.
#include "platform/avfoundation/AVFoundationTypes.h"

// Packs a capture error into a dictionary for a notification's user info, and reads it back after
// checking domain and code.
PlistValue AVErrorToUserInfoValue(const NSError& error) {
  return PlistDictionary{{"domain", error.domain}, {"code", error.code}, {"NSLocalizedDescription", error.message}};
}

std::optional<NSError> AVErrorFromUserInfoValue(const PlistValue& value) {
  const PlistDictionary* dict = value.asDictionary();
  if (!dict) return std::nullopt;
  const std::string* domain = value["domain"].asString();
  if (!domain || *domain != AVFoundationErrorDomain) return std::nullopt;
  // Checked first because the integer is dereferenced below. A missing message is accepted and
  // becomes an empty string.
  if (value["code"].kind() != PlistValue::Kind::Integer) return std::nullopt;
  const std::string* message = value["NSLocalizedDescription"].asString();
  return NSError(*domain, static_cast<long>(*value["code"].asInteger()), message ? *message : std::string());
}
