// platform/locale/NSDateFormatter.h — dates to text and back, on ICU.
//
// A formatter uses either a fixed pattern (setDateFormat, ICU/Unicode pattern letters as the
// platform uses them: "yyyy-MM-dd HH:mm") or the locale's date and time styles, whichever was
// set last. Defaults: the current locale (NSLocale), the system time zone ($TZ), both styles
// none and no pattern (which formats as the empty string). Parsing is strict and must consume
// the whole text. One formatter may be used from several threads; its calls are serialised.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/NSDate.h"

enum class NSDateFormatterStyle {
  NoStyle = 0,
  ShortStyle = 1,
  MediumStyle = 2,
  LongStyle = 3,
  FullStyle = 4,
};

class NSDateFormatter {
 public:
  NSDateFormatter();
  ~NSDateFormatter();
  NSDateFormatter(const NSDateFormatter&) = delete;
  NSDateFormatter& operator=(const NSDateFormatter&) = delete;

  // Uses the fixed `pattern` from now on (styles no longer apply).
  void setDateFormat(const std::string& pattern);
  // The pattern in use: the fixed one, or the one the styles give in the locale.
  std::string dateFormat() const;

  // Uses the locale's styles from now on (a fixed pattern no longer applies).
  void setDateStyle(NSDateFormatterStyle style);
  void setTimeStyle(NSDateFormatterStyle style);
  NSDateFormatterStyle dateStyle() const;
  NSDateFormatterStyle timeStyle() const;

  // The locale (an ICU/POSIX identifier such as "en_US_POSIX" or "de_DE").
  void setLocale(const std::string& localeIdentifier);
  std::string locale() const;

  // The time zone: an Olson name ("Europe/Berlin"), "UTC"/"GMT", or an offset ("GMT+02:00").
  // An unknown name gives GMT, as ICU does; the name is kept as given.
  void setTimeZone(const std::string& timeZoneIdentifier);
  std::string timeZone() const;

  // `date` as text; empty when no pattern or style is set.
  std::string stringFromDate(const NSDate& date) const;

  // The date `text` stands for; nullopt when it does not match the pattern in full.
  std::optional<NSDate> dateFromString(const std::string& text) const;

  // The locale's best pattern for the fields of the template `tmpl` (ICU
  // DateTimePatternGenerator): "yyyy-MM-dd" in "en_US" gives "MM/dd/yyyy", in "de_DE"
  // "dd.MM.yyyy". Empty when the locale or template cannot be used.
  static std::string dateFormatFromTemplate(const std::string& tmpl, const std::string& localeId);

  struct Impl;  // the settings and the ICU formatter built from them (opaque)

 private:
  mutable std::mutex mutex_;  // guards impl_ (ICU formatters are not safe for concurrent use)
  std::unique_ptr<Impl> impl_;
};
