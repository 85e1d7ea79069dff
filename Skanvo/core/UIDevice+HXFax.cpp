/*
 * Produces one text that identifies this installation and stays the same from run to run.
 * hashedIdentifier joins the result of baseIdentifier with that of salt, hashes the pair and
 * returns the base followed by the digest. Both parts are looked up in a fixed order of sources,
 * and what had to be made up is stored in the keychain for later runs. guaranteedHashedIdentifier
 * has fallbacks of its own, so it has a value to give even without a vendor identifier.
 */
#include "Skanvo/core/UIDevice+HXFax.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Skanvo/core/NSData+HXBase.h"
#include "platform/base/Log.h"
#include "platform/base/NSDate.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SKConfig.h"
#include "platform/security/SKKeychain.h"
#include "platform/uikit/UIDevice.h"

namespace UIDevice_HXFax {

namespace {

constexpr const char* kService = "UUIDForFax";
constexpr const char* kAccount = "Skanvo";
constexpr const char* kSaltService = "UUIDForFaxSalt";
// One less than the 32 digits that 16 random bytes give, so salt() cuts off the last digit.
constexpr std::size_t kSaltLength = 31;

std::string withoutHyphens(std::string text) {
  std::erase(text, '-');
  return text;
}

// Gives two digits for each byte, or an empty string when the random generator fails;
// guaranteedHashedIdentifier checks the length for that reason.
std::string randomHex(std::size_t bytes) {
  PlistData data(bytes);
  if (RAND_bytes(data.data(), static_cast<int>(bytes)) != 1) return {};
  return NSData_HXBase::hexString2(data);
}

// The salt of this installation: configuration first, else one made once and kept in the keychain.
std::string salt() {
  if (auto configured = SKConfig::stringForKey("fax_id_salt")) return *configured;
  auto& keychain = SKKeychain::sharedKeychain();
  auto stored = keychain.genericPassword(kSaltService, kAccount);
  // Three conditions: the read succeeded, an item exists, and its text is not empty. An empty salt
  // counts as none.
  if (stored && *stored && !(*stored)->empty()) return **stored;
  std::string made = randomHex(16).substr(0, kSaltLength);
  if (auto saved = keychain.setGenericPassword(kSaltService, kAccount, made); !saved) {
    SK_LOG_ERROR("cannot keep the identifier salt: {}", saved.error().message);
  }
  return made;
}

std::string baseIdentifier() {
  auto defaults = NSUserDefaults::standardUserDefaults();
  if (defaults->boolForKey("UseSettingsFaxID")) {
    const PlistValue setting = defaults->objectForKey("SettingsFaxIDValue");
    // A setting that is missing or not a string falls through to the keychain.
    if (const std::string* text = setting.asString()) return *text;
  }
  auto& keychain = SKKeychain::sharedKeychain();
  auto stored = keychain.genericPassword(kService, kAccount);
  if (stored && *stored) return **stored;
  std::string made = guaranteedHashedIdentifier();
  if (auto saved = keychain.setGenericPassword(kService, kAccount, made); !saved) {
    SK_LOG_ERROR("cannot store the installation identifier: {}", saved.error().message);
    // If an item is there after all, it wins over the new value, so this run agrees with what
    // later runs will read.
    auto again = keychain.genericPassword(kService, kAccount);
    if (!again) SK_LOG_ERROR("reading the installation identifier back failed: {}", again.error().message);
    else if (*again) return **again;
  }
  return made;
}

}  // namespace

std::string guaranteedHashedIdentifier() {
  if (auto vendor = UIDevice::currentDevice().identifierForVendor()) return withoutHyphens(*vendor);
  std::string uuid = withoutHyphens(NSUUID::UUIDString());
  // A UUID's text has 36 characters; without its four hyphens 32 remain.
  if (uuid.size() == 32) return uuid;
  if (std::string random = randomHex(16); random.size() == 32) return random;
  double now = NSDate::now().timeIntervalSince1970;
  PlistData bytes(sizeof now);
  std::memcpy(bytes.data(), &now, sizeof now);
  std::string hex = NSData_HXBase::hexString2(bytes);
  // An 8-byte double gives 16 digits; written twice they make up the usual 32.
  return hex + hex;
}

std::string hashedIdentifier() {
  // Threads that call at the same time wait for the first one to finish. A setting changed after
  // that counts only from the next run.
  static std::once_flag once;
  static std::string identifier;
  std::call_once(once, [] {
    std::string base = baseIdentifier();
    std::string input = base + salt();
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    // SHA-1 has 20 bytes, so 40 digits follow the base: a 32-digit base gives 72 characters.
    identifier = base + NSData_HXBase::hexString2(PlistData(digest, digest + SHA_DIGEST_LENGTH));
  });
  return identifier;
}

}  // namespace UIDevice_HXFax
