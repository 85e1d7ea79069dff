/*
 * Formats and parses dates through one ICU formatter that is built lazily from stored settings.
 * Setters only record a value and clear the built flag; the next call that needs ICU goes through
 * formatterFor, which builds from the pattern if there is one and otherwise from the two styles.
 * Each instance method takes the mutex first, because even const calls may build or use the shared
 * formatter. The static template function stands apart and touches no instance state.
 */
#include "platform/locale/NSDateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "platform/base/Log.h"
#include "platform/locale/NSLocale.h"

struct NSDateFormatter::Impl {
  std::optional<std::string> pattern;  // set: the fixed pattern is in use, not the styles
  NSDateFormatterStyle dateStyle = NSDateFormatterStyle::NoStyle;
  NSDateFormatterStyle timeStyle = NSDateFormatterStyle::NoStyle;
  // Read once, when the formatter is constructed: a later change of the current locale does not
  // reach an existing formatter unless setLocale is called.
  std::string localeId = NSLocale::currentLocaleIdentifier();
  std::string timeZoneId;                   // empty: the system time zone
  std::unique_ptr<icu::DateFormat> format;  // built on demand; reset by every setter
  bool built = false;
};

namespace {

icu::DateFormat::EStyle icuStyle(NSDateFormatterStyle style) {
  switch (style) {
    case NSDateFormatterStyle::ShortStyle:
      return icu::DateFormat::kShort;
    case NSDateFormatterStyle::MediumStyle:
      return icu::DateFormat::kMedium;
    case NSDateFormatterStyle::LongStyle:
      return icu::DateFormat::kLong;
    case NSDateFormatterStyle::FullStyle:
      return icu::DateFormat::kFull;
    case NSDateFormatterStyle::NoStyle:
      break;
  }
  // ICU leaves out the half whose style is kNone, so a date style alone gives text without a time.
  // Both halves being none never gets here, since formatterFor returns earlier.
  return icu::DateFormat::kNone;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The ICU formatter for the settings; null when neither a pattern nor a style is set or ICU
// refuses them (logged).
icu::DateFormat* formatterFor(NSDateFormatter::Impl& impl) {
  // Callers must hold the mutex, and the returned pointer stays owned by impl, so it must not be
  // used after the lock is released.
  if (impl.built) return impl.format.get();
  impl.built = true;
  icu::Locale locale(impl.localeId.c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> format;
  if (impl.pattern) {
    format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(*impl.pattern),
                                                     locale, status);
  } else if (impl.dateStyle != NSDateFormatterStyle::NoStyle ||
             impl.timeStyle != NSDateFormatterStyle::NoStyle) {
    // This factory reports no status, so for styles the null check below is the only sign of
    // failure; status still says success then.
    format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(impl.dateStyle),
                                                         icuStyle(impl.timeStyle), locale));
  } else {
    return nullptr;
  }
  if (U_FAILURE(status) || !format) {
    SK_LOG_WARN("date format unusable in locale {}: {}", impl.localeId, u_errorName(status));
    return nullptr;
  }
  // adoptTimeZone takes ownership of the zone, so the raw pointers from both factories are not
  // leaked.
  format->adoptTimeZone(
      impl.timeZoneId.empty()
          ? icu::TimeZone::createDefault()
          : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(impl.timeZoneId)));
  // Strict parsing makes ICU refuse impossible fields: with "yyyy-MM-dd", "2023-02-30" is an error
  // instead of rolling over to 2 March.
  format->setLenient(false);
  impl.format = std::move(format);
  return impl.format.get();
}

}  // namespace

NSDateFormatter::NSDateFormatter() : impl_(std::make_unique<Impl>()) {}
NSDateFormatter::~NSDateFormatter() = default;

void NSDateFormatter::setDateFormat(const std::string& pattern) {
  std::lock_guard lock(mutex_);
  // The styles are kept, though unused while a pattern is set, so dateStyle and timeStyle still
  // return them.
  impl_->pattern = pattern;
  impl_->built = false;
}

std::string NSDateFormatter::dateFormat() const {
  std::lock_guard lock(mutex_);
  if (impl_->pattern) return *impl_->pattern;
  // Only SimpleDateFormat can give its pattern. The cast also passes a null formatter through as
  // null, so no pattern and no style ends in the empty string.
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(formatterFor(*impl_));
  if (!simple) return "";
  icu::UnicodeString pattern;
  return utf8(simple->toPattern(pattern));
}

void NSDateFormatter::setDateStyle(NSDateFormatterStyle style) {
  std::lock_guard lock(mutex_);
  impl_->dateStyle = style;
  // Dropping the pattern brings both styles back, not just this one: a time style set before
  // setDateFormat applies again after setDateStyle.
  impl_->pattern.reset();
  impl_->built = false;
}

void NSDateFormatter::setTimeStyle(NSDateFormatterStyle style) {
  std::lock_guard lock(mutex_);
  impl_->timeStyle = style;
  impl_->pattern.reset();
  impl_->built = false;
}

NSDateFormatterStyle NSDateFormatter::dateStyle() const {
  std::lock_guard lock(mutex_);
  return impl_->dateStyle;
}

NSDateFormatterStyle NSDateFormatter::timeStyle() const {
  std::lock_guard lock(mutex_);
  return impl_->timeStyle;
}

void NSDateFormatter::setLocale(const std::string& localeIdentifier) {
  std::lock_guard lock(mutex_);
  // The pattern, if set, survives: a fixed "MMMM" keeps its layout and only the month names change
  // language.
  impl_->localeId = localeIdentifier;
  impl_->built = false;
}

std::string NSDateFormatter::locale() const {
  std::lock_guard lock(mutex_);
  return impl_->localeId;
}

void NSDateFormatter::setTimeZone(const std::string& timeZoneIdentifier) {
  std::lock_guard lock(mutex_);
  impl_->timeZoneId = timeZoneIdentifier;
  impl_->built = false;
}

std::string NSDateFormatter::timeZone() const {
  std::lock_guard lock(mutex_);
  // Returns the name as it was given, even one ICU does not know; only an empty setting is
  // resolved to the system zone's ID.
  if (!impl_->timeZoneId.empty()) return impl_->timeZoneId;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  return utf8(zone->getID(id));
}

std::string NSDateFormatter::stringFromDate(const NSDate& date) const {
  std::lock_guard lock(mutex_);
  icu::DateFormat* format = formatterFor(*impl_);
  if (!format) return "";
  icu::UnicodeString text;
  // UDate counts milliseconds since 1970 while NSDate holds seconds: 1.5 becomes 1500.
  // dateFromString divides by the same factor.
  format->format(static_cast<UDate>(date.timeIntervalSince1970 * 1000.0), text);
  return utf8(text);
}

std::optional<NSDate> NSDateFormatter::dateFromString(const std::string& text) const {
  std::lock_guard lock(mutex_);
  icu::DateFormat* format = formatterFor(*impl_);
  if (!format || text.empty()) return std::nullopt;
  icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  icu::ParsePosition position(0);
  UDate parsed = format->parse(input, position);
  // Both numbers count UTF-16 units of the converted input. For "2024-01-05x" with "yyyy-MM-dd"
  // parsing stops at index 10 of 11, so the trailing letter makes the whole text fail.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return NSDate{parsed / 1000.0};
}

std::string NSDateFormatter::dateFormatFromTemplate(const std::string& tmpl,
                                                    const std::string& localeId) {
  // The template names fields only: quoted text and punctuation carry nothing for the
  // generator, which picks the locale's own separators and order.
  std::string skeleton;
  // A doubled quote flips this twice and so changes nothing. "yyyy 'at' HH" leaves the skeleton
  // "yyyyHH", and "yyyy-MM-dd" leaves "yyyyMMdd".
  bool quoted = false;
  for (char c : tmpl) {
    if (c == '\'')
      quoted = !quoted;
    else if (!quoted && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      skeleton += c;
  }
  if (skeleton.empty()) return "";
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icu::Locale(localeId.c_str()), status));
  if (U_FAILURE(status)) return "";
  icu::UnicodeString best =
      generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
  if (U_FAILURE(status)) return "";
  return utf8(best);
}
