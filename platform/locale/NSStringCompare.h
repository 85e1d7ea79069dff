// platform/locale/NSStringCompare.h — the platform's locale-aware text comparisons on UTF-8
// strings, through ICU: the ordering of localizedCaseInsensitiveCompare: and the "[c]"/"[cd]"
// matching of predicates.
#pragma once

#include <string>

namespace NSStringCompare {

// Orders `a` and `b` for the current locale (NSLocale) ignoring letter case but not accents
// ("apple" = "Apple" < "Äpfel" in German order): negative, 0 or positive. Malformed UTF-8 is
// compared by its replacement characters. Safe to call from several threads (one collator per
// thread and locale).
int localizedCaseInsensitiveCompare(const std::string& a, const std::string& b);

// `text` in a form in which equal texts match ignoring letter case (full case folding) and,
// with `ignoreDiacritics`, accents and other combining marks (canonical decomposition with the
// marks removed): "Ångström" gives "angstrom" with it, "ångström" without it. Composed and
// decomposed spellings of one text give the same form.
std::string foldedText(const std::string& text, bool ignoreDiacritics);

// True when `text` contains `part` ignoring case and diacritics ("contains[cd]"); an empty
// `part` is contained in every text.
bool containsIgnoringCaseAndDiacritics(const std::string& text, const std::string& part);

// `text` in Unicode normal form C (composed: "e" + U+0301 becomes "é"), the one form in which
// names are compared; malformed UTF-8 is returned as it is. Thread-safe.
std::string composedText(const std::string& text);

// True when `a` and `b` are the same text in composed or decomposed spelling (canonically
// equivalent), letter case counting.
bool equalsCanonically(const std::string& a, const std::string& b);

// True when the two texts are equal ignoring letter case only ("==[c]").
bool equalsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace NSStringCompare
