// platform/locale/NSLocale.h — the user's locale, taken from the environment as the C library
// does ($LC_ALL, then $LC_MESSAGES, then $LANG; the first that is set and not empty), written as
// an ICU locale identifier ("de_DE.UTF-8@euro" gives "de_DE"; "C" and "POSIX" give
// "en_US_POSIX"). With none set, ICU's default locale is used.
#pragma once

#include <optional>
#include <string>

class NSLocale {
 public:
  // The current locale's identifier, e.g. "en_US", "de_DE", "pt_BR". Never empty.
  static std::string currentLocaleIdentifier();

  // The language code of the current locale, e.g. "en", "de"; "en" when it has none.
  static std::string currentLanguageCode();

  // Test hook: makes `identifier` the current locale regardless of the environment; nullopt
  // goes back to the environment.
  static void setCurrentLocaleIdentifierForTesting(const std::optional<std::string>& identifier);

  // The ICU identifier for a POSIX locale name ("fr_CA.UTF-8" → "fr_CA"); empty for empty text.
  static std::string identifierFromPosixLocale(const std::string& posixName);
};
