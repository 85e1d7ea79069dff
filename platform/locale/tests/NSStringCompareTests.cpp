/*
 * Covers three kinds of string comparison: search that ignores case and accents, equality that
 * ignores case only, and ordering by the current locale. The first two run without a locale being
 * set, while the ordering test sets the shared override to en_US and clears it afterwards.
 */
#include <gtest/gtest.h>

#include "platform/locale/NSLocale.h"
#include "platform/locale/NSStringCompare.h"

namespace {

TEST(NSStringCompare, MatchingIgnoresCaseAndDiacriticsInAnySpelling) {
  struct Case {
    const char* text;
    const char* part;
    bool contains;
  } cases[] = {
      {"Ångström report", "angstrom", true},
      {"Ångström report", "ANGSTRÖM", true},
      {"Cafe\u0301 bill", "café", true},       // decomposed text, composed search
      {"Café bill", "cafe\u0301", true},       // and the other way round
      {"Straße", "STRASSE", true},             // full case folding
      {"receipt", "", true},
      {"receipt", "invoice", false},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSStringCompare::containsIgnoringCaseAndDiacritics(c.text, c.part), c.contains) << c.text << " / " << c.part;
  }
}

TEST(NSStringCompare, EqualityIgnoringCaseKeepsAccents) {
  EXPECT_TRUE(NSStringCompare::equalsIgnoringCase("Résumé", "RÉSUMÉ"));
  // Composed and decomposed spellings of an accent are equal; only a missing accent makes a
  // difference.
  EXPECT_TRUE(NSStringCompare::equalsIgnoringCase("Re\u0301sume\u0301", "résumé"));
  EXPECT_FALSE(NSStringCompare::equalsIgnoringCase("Résumé", "resume"));
}

TEST(NSStringCompare, LocalizedCaseInsensitiveOrder) {
  NSLocale::setCurrentLocaleIdentifierForTesting("en_US");
  EXPECT_EQ(NSStringCompare::localizedCaseInsensitiveCompare("apple", "Apple"), 0);
  EXPECT_LT(NSStringCompare::localizedCaseInsensitiveCompare("apple", "Banana"), 0);
  // By bytes "Z" (0x5A) would come before "ä" (0xC3 first); the locale sorts "ä" near "a".
  EXPECT_GT(NSStringCompare::localizedCaseInsensitiveCompare("Zebra", "älter"), 0);  // not byte order
  EXPECT_LT(NSStringCompare::localizedCaseInsensitiveCompare("Resume", "résumé"), 0);  // accents count
  NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
}

}  // namespace
