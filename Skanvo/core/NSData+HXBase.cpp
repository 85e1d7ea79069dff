/*
 * Converts between bytes and hex text; decoding accepts either letter case and encoding writes
 * lower case.
 */
#include "Skanvo/core/NSData+HXBase.h"

namespace NSData_HXBase {

namespace {
int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any other character counts as 0 instead of failing, so "g1" decodes to the byte 01.
  return 0;
}
}  // namespace

PlistData dataWithHexString(const std::string& hex) {
  // An odd length gets a leading zero so that digits pair up: "abc" becomes "0abc" and gives the
  // bytes 0A BC.
  const std::string text = hex.size() % 2 ? "0" + hex : hex;
  PlistData out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
  }
  return out;
}

std::string hexString2(const PlistData& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string toHexString(const PlistData& data) { return hexString2(data); }

}  // namespace NSData_HXBase
