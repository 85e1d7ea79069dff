// Skanvo/core/NSData+HXBase.h — bytes to and from hexadecimal text.
#pragma once

#include <string>

#include "platform/base/PlistValue.h"

namespace NSData_HXBase {

// The bytes of hexadecimal text: odd-length text gets a leading "0", then each pair gives one
// byte, high digit first. Characters that are no hexadecimal digit count as 0.
PlistData dataWithHexString(const std::string& hex);
// Two lower-case hexadecimal digits per byte, no separators. Both names give the same text.
std::string hexString2(const PlistData& data);
std::string toHexString(const PlistData& data);

}  // namespace NSData_HXBase
