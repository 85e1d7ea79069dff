/*
 * Checks the texts NSByteCountFormatter makes of byte counts, by a table under en_US and by one
 * decimal separator under de_DE. The formatter takes its locale from an override shared through
 * NSLocale, so both tests set it first and clear it with nullopt at the end.
 */
#include <gtest/gtest.h>

#include "platform/locale/NSByteCountFormatter.h"
#include "platform/locale/NSLocale.h"

namespace {

TEST(NSByteCountFormatter, FileCountStyle) {
  NSLocale::setCurrentLocaleIdentifierForTesting("en_US");
  // KB shows no decimals, MB up to one and GB up to two: 1'234'567'890 gives "1.23 GB",
  // 1'200'000'000 only "1.2 GB".
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "Zero KB"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {999'499, "999 KB"},
      {999'500, "1 MB"},  // rounds up into the next unit
      {1'000'000, "1 MB"},
      {1'500'000, "1.5 MB"},
      {1'234'567, "1.2 MB"},
      {999'950'000, "1 GB"},
      {1'234'567'890, "1.23 GB"},
      {1'200'000'000, "1.2 GB"},
      {5'000'000'000'000, "5 TB"},
      {18'446'744'073'709'551'615ull, "18.45 EB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NSByteCountFormatter::stringFromByteCount(c.bytes), c.text) << c.bytes;
  NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
}

TEST(NSByteCountFormatter, DecimalSeparatorOfTheLocale) {
  NSLocale::setCurrentLocaleIdentifierForTesting("de_DE");
  EXPECT_EQ(NSByteCountFormatter::stringFromByteCount(1'500'000), "1,5 MB");
  NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
}

}  // namespace
