#include "platform/locale/NSStringCompare.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

#include "platform/locale/NSLocale.h"

namespace NSStringCompare {

namespace {

// Collators are not thread-safe to share for comparing; each thread keeps its own per locale.
icu::Collator* collatorForCurrentLocale() {
  thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
  const std::string identifier = NSLocale::currentLocaleIdentifier();
  auto& slot = collators[identifier];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Collator::createInstance(icu::Locale(identifier.c_str()), status));
    if (U_FAILURE(status) || !slot) {
      status = U_ZERO_ERROR;
      slot.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // Secondary strength: base letters and accents count, letter case does not.
    if (slot) slot->setStrength(icu::Collator::SECONDARY);
  }
  return slot.get();
}

}  // namespace

int localizedCaseInsensitiveCompare(const std::string& a, const std::string& b) {
  icu::Collator* collator = collatorForCurrentLocale();
  if (!collator) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result = collator->compareUTF8(a, b, status);
  if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

std::string foldedText(const std::string& text, bool ignoreDiacritics) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (ignoreDiacritics && u_charType(c) == U_NON_SPACING_MARK) continue;
    kept.append(c);
  }
  kept.foldCase();
  // Folding can produce new decomposable sequences; one more pass keeps equal texts equal.
  icu::UnicodeString result = nfd->normalize(kept, status);
  if (U_FAILURE(status)) result = kept;
  std::string out;
  result.toUTF8String(out);
  return out;
}

bool containsIgnoringCaseAndDiacritics(const std::string& text, const std::string& part) {
  if (part.empty()) return true;
  return foldedText(text, true).find(foldedText(part, true)) != std::string::npos;
}

std::string composedText(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
  // ICU reads malformed bytes as U+FFFD: such a name is kept byte for byte rather than merged
  // with another malformed one.
  if (source.indexOf(static_cast<UChar>(0xFFFD)) >= 0 && text.find("\xEF\xBF\xBD") == std::string::npos) return text;
  icu::UnicodeString composed = nfc->normalize(source, status);
  if (U_FAILURE(status)) return text;
  std::string out;
  composed.toUTF8String(out);
  return out;
}

bool equalsCanonically(const std::string& a, const std::string& b) { return a == b || composedText(a) == composedText(b); }

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return foldedText(a, false) == foldedText(b, false);
}

}  // namespace NSStringCompare
