// HXCommon/NSFileManager+HXBase.h — the user's file-name formats (a prefix and a date pattern)
// kept in the user defaults, and new file names made from them.
#pragma once

#include <optional>
#include <string>

#include "platform/base/PlistValue.h"

inline constexpr const char* kPrefixKey = "defaultFileNamePrefix";
inline constexpr const char* kDateKey = "defaultFileNameDate";
inline constexpr const char* kDefaultFilenamePrefix = "Skanvo_";
inline constexpr const char* kDefaultDateFormatSuffix = "yyyy-MM-dd";

namespace NSFileManager_HXBase {

// The formats in force: {kPrefixKey: prefix, kDateKey: date pattern}, each cleaned (every
// newline, illegal or control character, ":" and "/" becomes "-"). With `reset`, or where nothing
// is stored, the defaults: "Skanvo_" and the current locale's pattern for "yyyy-MM-dd". Never writes.
PlistDictionary HXDefaultFilenameFormats(bool reset = false);

// Cleans and stores the formats; a null dictionary, a missing entry or two empty strings store
// the defaults instead. Each value is written only when it differs from the stored one. Returns
// the formats now in force.
PlistDictionary setHXDefaultFilenameFormats(const std::optional<PlistDictionary>& formats);
PlistDictionary resetHXDefaultFilenameFormats();

// "<prefix><now formatted with the date pattern>.<extension>". The formatted date is cleaned of
// ":" and "/" too, so a pattern's literal text can never put a path separator into the name.
std::string generateFileNameWithExtension(const std::string& extension);

// The cleaning applied to both format values (exposed for the settings screen and tests).
std::string cleanedFormatValue(const std::string& value);

}  // namespace NSFileManager_HXBase
