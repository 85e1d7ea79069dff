/*
 * Answers who this machine is: a UUID-shaped identifier hashed from a machine id file, and a name
 * taken from an override or the host name. Both are worked out anew on each call.
 */
#include "platform/uikit/UIDevice.h"

#include <openssl/evp.h>
#include <unistd.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <fstream>
#include <string>

UIDevice& UIDevice::currentDevice() {
  static UIDevice device;
  return device;
}

std::optional<std::string> UIDevice::identifierForVendor() const {
  std::string machineId;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    if (in && std::getline(in, machineId) && machineId.size() >= 32) break;
    // Drops a line that was too short, since an empty string is what later signals that neither
    // file gave an id.
    machineId.clear();
  }
  if (machineId.empty()) return std::nullopt;
  // The machine id is confidential: derive a vendor-scoped id from it instead of passing it on.
  static const char vendor[] = "com.halvorix";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), machineId.data(), static_cast<int>(machineId.size()),
            reinterpret_cast<const unsigned char*>(vendor), sizeof vendor - 1, digest, &length) ||
      length < 16) {
    return std::nullopt;
  }
  // For example 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
  digest[6] = (digest[6] & 0x0F) | 0x40;  // shaped as a version-4 UUID
  digest[8] = (digest[8] & 0x3F) | 0x80;
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return std::string(text);
}

std::string UIDevice::name() const {
  if (name_) return *name_;
  // Zero-filled and one byte longer than the size passed below, so a truncated name still ends in
  // a null.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == 0) return "localhost";
  return host;
}
