/*
 * Pins down how date patterns are chosen, formatted and parsed, and how the current locale is
 * found. The formatter tests set locale, zone and pattern on an instance of their own, so they
 * share no state. The last test works on process-wide state instead, the environment and the
 * NSLocale override, and has to clear both before it ends.
 */
#include <gtest/gtest.h>

#include "platform/locale/NSDateFormatter.h"
#include "platform/locale/NSLocale.h"

namespace {

TEST(NSDateFormatter, FormatFromTemplateFollowsTheLocale) {
  struct Case {
    const char* tmpl;
    const char* locale;
    const char* pattern;
  } cases[] = {
      {"yyyy-MM-dd", "en_US", "MM/dd/yyyy"}, {"yyyy-MM-dd", "de_DE", "dd.MM.yyyy"},
      {"yyyyMMMd", "en_US", "MMM d, yyyy"},  {"yyyyMMMd", "de_DE", "d. MMM yyyy"},
      {"HH:mm", "en_US", "HH:mm"},           {"'at' --", "en_US", ""},  // no fields at all
  };
  // Only the fields of a template count; the locale brings order and separators. Quoted text and
  // punctuation are no fields, so "'at' --" gives an empty pattern.
  for (const auto& c : cases)
    EXPECT_EQ(NSDateFormatter::dateFormatFromTemplate(c.tmpl, c.locale), c.pattern)
        << c.tmpl << " " << c.locale;
}

TEST(NSDateFormatter, FixedPatternAndTimeZone) {
  NSDateFormatter formatter;
  formatter.setLocale("en_US_POSIX");
  formatter.setDateFormat("yyyy-MM-dd HH:mm:ss");
  const NSDate date{1700000000};  // 2023-11-14 22:13:20 UTC
  struct Case {
    const char* zone;
    const char* text;
  } cases[] = {
      {"UTC", "2023-11-14 22:13:20"},
      {"Europe/Berlin", "2023-11-14 23:13:20"},
      {"America/New_York", "2023-11-14 17:13:20"},
      {"GMT+05:30", "2023-11-15 03:43:20"},
  };
  for (const auto& c : cases) {
    formatter.setTimeZone(c.zone);
    EXPECT_EQ(formatter.stringFromDate(date), c.text) << c.zone;
    // The same text must lead back to the same instant, which works because the pattern keeps
    // whole seconds and the zone is still set.
    EXPECT_EQ(formatter.dateFromString(c.text), date) << c.zone;
  }
}

TEST(NSDateFormatter, ParsingIsStrict) {
  NSDateFormatter formatter;
  formatter.setLocale("en_US_POSIX");
  formatter.setTimeZone("UTC");
  formatter.setDateFormat("yyyy-MM-dd");
  // The pattern has no time fields, so the result is midnight in the formatter's zone. With UTC
  // that is exactly the reference date.
  EXPECT_EQ(formatter.dateFromString("2001-01-01"),
            NSDate::dateWithTimeIntervalSinceReferenceDate(0));
  // Leftover text, month 13 and another field order give nullopt, not a best guess.
  for (const char* bad : {"", "2001-01-01 trailing", "2001-13-01", "01/01/2001", "yesterday"})
    EXPECT_EQ(formatter.dateFromString(bad), std::nullopt) << bad;
}

TEST(NSDateFormatter, StylesAndTheLastSettingWins) {
  NSDateFormatter formatter;
  formatter.setLocale("en_US");
  formatter.setTimeZone("UTC");
  const NSDate date = NSDate::dateWithTimeIntervalSinceReferenceDate(0);
  EXPECT_EQ(formatter.stringFromDate(date), "");  // no pattern and no style
  formatter.setDateStyle(NSDateFormatterStyle::MediumStyle);
  EXPECT_EQ(formatter.stringFromDate(date), "Jan 1, 2001");
  formatter.setDateStyle(NSDateFormatterStyle::ShortStyle);
  EXPECT_EQ(formatter.dateFormat(), "M/d/yy");
  // A style is resolved again when the locale changes: ShortStyle was "M/d/yy" and now prints day
  // first.
  formatter.setLocale("de_DE");
  EXPECT_EQ(formatter.stringFromDate(date), "01.01.01");
  formatter.setDateFormat("yyyy");
  EXPECT_EQ(formatter.stringFromDate(date), "2001");
  // This drops the fixed "yyyy" pattern, while the ShortStyle set earlier for the date still
  // holds, so date and time both appear.
  formatter.setTimeStyle(NSDateFormatterStyle::ShortStyle);  // styles again
  EXPECT_EQ(formatter.stringFromDate(date), "01.01.01, 00:00");
}

TEST(NSLocale, IdentifierFromEnvironment) {
  struct Case {
    const char* posix;
    const char* id;
  } cases[] = {{"de_DE.UTF-8", "de_DE"}, {"fr_CA.UTF-8@euro", "fr_CA"},
               {"C", "en_US_POSIX"},     {"POSIX", "en_US_POSIX"},
               {"pt_BR", "pt_BR"},       {"", ""}};
  // The charset after "." and the modifier after "@" are cut off, and an empty name stays empty.
  for (const auto& c : cases)
    EXPECT_EQ(NSLocale::identifierFromPosixLocale(c.posix), c.id) << c.posix;

  // An empty LC_ALL counts as unset, so LC_MESSAGES decides, ahead of LANG.
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(NSLocale::currentLocaleIdentifier(), "de_AT");
  EXPECT_EQ(NSLocale::currentLanguageCode(), "de");
  setenv("LC_ALL", "it_IT.UTF-8", 1);
  EXPECT_EQ(NSLocale::currentLocaleIdentifier(), "it_IT");
  // The override wins over the environment, and clearing it brings back it_IT from LC_ALL.
  NSLocale::setCurrentLocaleIdentifierForTesting("ja_JP");
  EXPECT_EQ(NSLocale::currentLocaleIdentifier(), "ja_JP");
  NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
  EXPECT_EQ(NSLocale::currentLocaleIdentifier(), "it_IT");
  // Without this, later tests in the same process would run under these locales.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
}

}  // namespace
