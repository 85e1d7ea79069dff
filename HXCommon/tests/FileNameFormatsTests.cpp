/*
 * Tests the prefix and date pattern used to name new files: their defaults, the cleaning of typed
 * values, storing them, and the names built from them. Tests that touch the user defaults first
 * create a temporary home, so they start without stored formats and leave the real ones alone. A
 * last test covers values attached to objects by key.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "HXCommon/NSFileManager+HXBase.h"
#include "HXCommon/NSObject+HXBase.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSLocale.h"
#include "platform/testing/TempHome.h"

using namespace NSFileManager_HXBase;

namespace {
// Sets the locale for one test and clears it on the way out, even when an assertion ends the test
// early.
struct LocaleScope {
  explicit LocaleScope(const std::string& id) { NSLocale::setCurrentLocaleIdentifierForTesting(id); }
  ~LocaleScope() { NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt); }
};
// Expects the key to be present and to hold a string.
std::string str(const PlistDictionary& d, const char* key) { return *d.at(key).asString(); }
}  // namespace

TEST(FileNameFormats, DefaultsFollowTheLocaleAndAreNeverWritten) {
  TempHome home;
  LocaleScope locale("en_US");
  auto defaults = NSUserDefaults::standardUserDefaults();
  // The count is taken before the formats are read. An equal count afterwards shows that working
  // out defaults stores nothing.
  auto writes = defaults->writeCount();
  PlistDictionary formats = HXDefaultFilenameFormats();
  EXPECT_EQ(str(formats, kPrefixKey), "Skanvo_");
  EXPECT_EQ(str(formats, kDateKey), "MM-dd-yyyy");  // the locale's MM/dd/yyyy, cleaned
  EXPECT_EQ(defaults->writeCount(), writes);
  EXPECT_TRUE(defaults->objectForKey(kPrefixKey).isNull());
}

TEST(FileNameFormats, CleaningTable) {
  // Each unwanted character becomes its own dash, so a carriage return with a line feed gives two.
  // Accented letters stay, and a byte that is not valid UTF-8 is replaced as well.
  struct Case { const char* in; const char* out; } cases[] = {
      {"My:Scan/", "My-Scan-"},
      {"a\nb", "a-b"},
      {"a\r\nb", "a--b"},
      {"x\u2028y", "x-y"},
      {"tab\there", "tab-here"},
      {"zero\u200Bwidth", "zero-width"},  // a format character
      {"caf\u00e9 \u00fc", "caf\u00e9 \u00fc"},
      {"bad\xff", "bad-"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanedFormatValue(c.in), c.out) << c.in;
}

TEST(FileNameFormats, StoringCleansAndWritesOnlyChanges) {
  TempHome home;
  auto defaults = NSUserDefaults::standardUserDefaults();
  // The returned formats are the cleaned ones, the same as those stored. The dots in the date
  // pattern are allowed and stay.
  PlistDictionary set = setHXDefaultFilenameFormats(PlistDictionary{{kPrefixKey, "My:Scan/"}, {kDateKey, "yyyy.MM.dd"}});
  EXPECT_EQ(str(set, kPrefixKey), "My-Scan-");
  EXPECT_EQ(str(set, kDateKey), "yyyy.MM.dd");
  EXPECT_EQ(*defaults->stringForKey(kPrefixKey), "My-Scan-");
  auto writes = defaults->writeCount();
  // The values equal what is already stored, so the write count must not move.
  setHXDefaultFilenameFormats(PlistDictionary{{kPrefixKey, "My-Scan-"}, {kDateKey, "yyyy.MM.dd"}});
  EXPECT_EQ(defaults->writeCount(), writes);
  EXPECT_EQ(str(HXDefaultFilenameFormats(), kPrefixKey), "My-Scan-");
}

TEST(FileNameFormats, UnusableFormatsStoreTheDefaults) {
  TempHome home;
  LocaleScope locale("de_DE");
  // Three unusable inputs: both values empty, the date missing, and no dictionary at all.
  std::optional<PlistDictionary> inputs[] = {
      PlistDictionary{{kPrefixKey, ""}, {kDateKey, ""}},
      PlistDictionary{{kPrefixKey, "Only"}},
      std::nullopt,
  };
  for (const auto& input : inputs) {
    // Usable values are stored before each input. Without them, a call that did nothing could pass
    // on defaults left by the previous round.
    setHXDefaultFilenameFormats(PlistDictionary{{kPrefixKey, "X"}, {kDateKey, "yy"}});
    PlistDictionary set = setHXDefaultFilenameFormats(input);
    EXPECT_EQ(str(set, kPrefixKey), "Skanvo_");
    EXPECT_EQ(*NSUserDefaults::standardUserDefaults()->stringForKey(kDateKey), str(HXDefaultFilenameFormats(true), kDateKey));
  }
  EXPECT_EQ(str(resetHXDefaultFilenameFormats(), kPrefixKey), "Skanvo_");
}

TEST(FileNameFormats, GeneratedNamesUseTheStoredFormats) {
  TempHome home;
  // An empty prefix is accepted as long as the date pattern is not empty, so the name is just the
  // year and the extension.
  setHXDefaultFilenameFormats(PlistDictionary{{kPrefixKey, ""}, {kDateKey, "yyyy"}});
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The year field counts from 1900, so 125 stands for 2025 and the expected name is 2025.pdf.
  EXPECT_EQ(generateFileNameWithExtension("pdf"), std::to_string(1900 + local.tm_year) + ".pdf");

  // Quoted literal text in a stored pattern cannot smuggle a separator into the name.
  setHXDefaultFilenameFormats(PlistDictionary{{kPrefixKey, "p"}, {kDateKey, "yyyy'//'MM"}});
  EXPECT_EQ(generateFileNameWithExtension("pdf").find('/'), std::string::npos);
}

TEST(AssociativeObjects, StoredPerObject) {
  NSObject a, b;
  EXPECT_FALSE(NSObject_HXBase::associativeObjectForKey(a, "level").has_value());
  NSObject_HXBase::setAssociativeObjectForKey(a, 0.5, "level");
  // Passing an empty value neither replaces nor removes what is there: 0.5 is still read back
  // below.
  NSObject_HXBase::setAssociativeObjectForKey(a, std::any(), "level");  // a null value is not stored
  NSObject_HXBase::setAssociativeObjectForKey(a, 1, "");
  EXPECT_EQ(std::any_cast<double>(NSObject_HXBase::associativeObjectForKey(a, "level")), 0.5);
  EXPECT_FALSE(NSObject_HXBase::associativeObjectForKey(b, "level").has_value());
  // The value set under the empty key was not kept, so reading with that key finds nothing.
  EXPECT_FALSE(NSObject_HXBase::associativeObjectForKey(a, "").has_value());
}
