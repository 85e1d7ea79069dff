/*
 * Works out the current locale on each call from the test override, then the environment, then
 * ICU's default, without caching. Environment names pass through identifierFromPosixLocale, while
 * an override is returned exactly as given. The language code is derived from that same
 * identifier.
 */
#include "platform/locale/NSLocale.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex gMutex;  // guards gOverride
std::optional<std::string> gOverride;

}  // namespace

std::string NSLocale::identifierFromPosixLocale(const std::string& posixName) {
  std::string name = posixName;
  // "de_DE.UTF-8@euro": the encoding is irrelevant to ICU; the modifier is not carried over
  // because glibc modifiers ("euro", "latin") are not ICU keywords.
  size_t cut = name.find_first_of(".@");
  // May leave nothing, as for ".UTF-8"; the empty result tells currentLocaleIdentifier to try the
  // next variable.
  if (cut != std::string::npos) name.resize(cut);
  if (name.empty()) return "";
  if (name == "C" || name == "POSIX") return "en_US_POSIX";
  char canonical[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_canonicalize(name.c_str(), canonical, sizeof canonical, &status);
  // A name ICU cannot canonicalize is still returned, without its encoding and modifier.
  if (U_FAILURE(status) || length <= 0) return name;
  return std::string(canonical, static_cast<size_t>(length));
}

std::string NSLocale::currentLocaleIdentifier() {
  {
    // The inner block releases the lock before the environment and ICU are consulted; gOverride is
    // copied out while it is held.
    std::lock_guard lock(gMutex);
    if (gOverride) return *gOverride;
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      std::string id = identifierFromPosixLocale(value);
      if (!id.empty()) return id;
    }
  }
  std::string id = icu::Locale::getDefault().getName();
  return id.empty() ? "en_US_POSIX" : id;
}

std::string NSLocale::currentLanguageCode() {
  std::string language = icu::Locale(currentLocaleIdentifier().c_str()).getLanguage();
  return language.empty() ? "en" : language;
}

void NSLocale::setCurrentLocaleIdentifierForTesting(const std::optional<std::string>& identifier) {
  std::lock_guard lock(gMutex);
  gOverride = identifier;
}
