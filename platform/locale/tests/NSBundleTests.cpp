/*
 * Tests the strings parser on byte sequences in memory, then bundle lookup on real folders. The
 * parser tests run tables of cases through parseStringsData and check either the whole map or the
 * error code and line. The bundle tests share a fixture that makes a fresh temporary folder, pins
 * the locale to German and clears the bundle caches, so each test writes its files before it looks
 * anything up. The locale override, caches and environment variable are process-wide, which is why
 * TearDown resets them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/locale/NSBundle.h"
#include "platform/locale/NSLocale.h"

namespace fs = std::filesystem;

namespace {

using Table = std::map<std::string, std::string>;

// Encodes the text as UTF-16 bytes with a leading byte order mark. Units are written one by one
// without checks, so a lone surrogate gets through for the malformed-data test.
std::string utf16(const std::u16string& text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
    // The braces build a two-character string that keeps zero bytes: "A" becomes 41 00 in little
    // endian and 00 41 in big endian.
    bytes += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return bytes;
}

// Each case compares the complete table, so an entry wrongly read from a comment, such as
// "Hidden", fails just as a missing one does. The last case shows that data with no entries is
// valid and gives an empty map.
TEST(StringsFile, ParsesEntries) {
  struct Case {
    const char* name;
    std::string bytes;
    Table table;
  } cases[] = {
      {"plain", "\"Done\" = \"Fertig\";", {{"Done", "Fertig"}}},
      {"comments",
       "/* Title of the\n settings screen */\n\"Settings\" = \"Einstellungen\"; // trailing\n"
       "// \"Hidden\" = \"no\";\n/**/\"A\"=\"B\";",
       {{"Settings", "Einstellungen"}, {"A", "B"}}},
      {"escapes",
       R"("k" = "say \"hi\"\\n\n\tend \U00E9\u20AC \'q\' \z";)",
       {{"k", "say \"hi\"\\n\n\tend \xC3\xA9\xE2\x82\xAC 'q' z"}}},
      {"surrogate pair", R"("smile" = "\UD83D\UDE00";)", {{"smile", "\xF0\x9F\x98\x80"}}},
      {"bare words and key only",
       "Settings.TableCell.Email = \"E-Mail\";\n\"Same\";",
       {{"Settings.TableCell.Email", "E-Mail"}, {"Same", "Same"}}},
      {"later entry wins", "\"k\" = \"1\"; \"k\" = \"2\";", {{"k", "2"}}},
      {"utf-8 bom and multi-line value", "\xEF\xBB\xBF\"k\" = \"a\nb\";", {{"k", "a\nb"}}},
      {"utf-16 le",
       utf16(u"/* c */\n\"Cancel\" = \"Abbrechen\u00e9\";", true),
       {{"Cancel", "Abbrechen\xC3\xA9"}}},
      {"utf-16 be", utf16(u"\"Cancel\" = \"\u3042\";", false), {{"Cancel", "\xE3\x81\x82"}}},
      {"empty", "  \n// nothing\n", {}},
  };
  for (const auto& c : cases) {
    auto parsed = NSBundle::parseStringsData(c.bytes);
    // Stops before the dereference below, which needs a successful result; the message names the
    // failing case.
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.table) << c.name;
  }
}

TEST(StringsFile, RefusesMalformedData) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"missing semicolon", "\"a\" = \"b\"\n\"c\" = \"d\";", "line 2"},
      {"unterminated string", "\n\"a\" = \"b;\n", "line 2"},
      {"unterminated comment", "\"a\" = \"b\";\n/* open", "line 2"},
      {"missing value", "\"a\" = ;", "line 1"},
      {"bad hex escape", "\"a\" = \"\\U12\";", "line 1"},
      {"invalid utf-8", "\"a\" = \"\xC3\x28\";", "line 1"},
      {"odd utf-16", std::string("\xFF\xFE\x22", 3), "line 1"},
      {"lone utf-16 surrogate", utf16(u"\"a\" = \"\xD800\";", true), "line 1"},
  };
  for (const auto& c : cases) {
    auto parsed = NSBundle::parseStringsData(c.bytes);
    // error() is read next, so a case that parses by mistake must end the test here.
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().code, NSPropertyListReadCorruptError);
    EXPECT_NE(parsed.error().message.find(c.line), std::string::npos)
        << c.name << ": " << parsed.error().message;
  }
}

class NSBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place and creates the folder, so the pattern has to
    // be a writable string that ends with them.
    std::string pattern = (fs::path(::testing::TempDir()) / "skbundle-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Clears tables and the main bundle location left by earlier tests in the same process, before
    // this test's files exist.
    NSBundle::resetCachesForTesting();
    NSLocale::setCurrentLocaleIdentifierForTesting("de_DE");
  }
  void TearDown() override {
    NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
    NSBundle::resetCachesForTesting();
    // Undone for every test, though only the main bundle test sets it, so that later tests do not
    // point at a removed folder.
    unsetenv("SKANVO_RESOURCES");
    fs::remove_all(root_);
  }
  void write(const fs::path& relative, const std::string& bytes) {
    // Creates the language folder, or nested bundle folders, since ofstream does not create
    // missing directories.
    fs::create_directories((root_ / relative).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // lookup reads them. Binary mode keeps line ends unchanged.
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  fs::path root_;
};

// Under de_DE, "Done" exists in German and English and the German text wins, while "Only English"
// is missing from the German table and comes from en.lproj. Broken.strings lacks its final
// semicolon, so its otherwise readable entry must not be used and the key comes back.
TEST_F(NSBundleTest, LocalizedStringsFallBack) {
  write("de.lproj/Localizable.strings", "\"Done\" = \"Fertig\";");
  write("en.lproj/Localizable.strings",
        "\"Done\" = \"Done!\"; \"Only English\" = \"English text\";");
  write("Base.lproj/HXScannerLocalizable.strings", "\"Medium\" = \"Mittel\";");
  write("en.lproj/Broken.strings", "\"Done\" = \"never\"");
  auto bundle = NSBundle::bundleWithPath(root_);
  ASSERT_TRUE(bundle);
  struct Case {
    const char* key;
    const char* value;
    const char* table;
    const char* text;
  } cases[] = {
      {"Done", "", "", "Fertig"},
      {"Only English", "", "Localizable", "English text"},
      {"Missing", "", "", "Missing"},
      {"Missing", "Fallback", "", "Fallback"},
      {"Medium", "", "HXScannerLocalizable", "Mittel"},
      {"Done", "", "Broken", "Done"},  // a malformed table is ignored
      {"Done", "", "NoSuchTable", "Done"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bundle->localizedStringForKey(c.key, c.value, c.table), c.text)
        << c.key << " " << c.table;
  EXPECT_EQ(NSLocalizedStringFromTableInBundle("Done", "Localizable", bundle, "button"), "Fertig");
  // A null bundle is allowed and gives the key, even though the real bundle has a translation.
  EXPECT_EQ(NSLocalizedStringFromTableInBundle("Done", "Localizable", nullptr, "button"), "Done");
}

TEST_F(NSBundleTest, ResourcesAreFoundTopFirstThenLocalized) {
  write("top.png", "x");
  write("de.lproj/top.png", "x");
  write("de.lproj/help.html", "x");
  write("en.lproj/help.html", "x");
  write("Base.lproj/Main.storyboard", "x");
  write("com.halvorix.HXCommon.bundle/en.lproj/Localizable.strings", "\"OK\" = \"Okay\";");
  auto bundle = NSBundle::bundleWithPath(root_);
  ASSERT_TRUE(bundle);
  // The same name also exists in de.lproj, so this proves that the top folder is searched first.
  EXPECT_EQ(bundle->pathForResource("top", "png"), root_ / "top.png");
  EXPECT_EQ(bundle->pathForResource("help", "html"), root_ / "de.lproj/help.html");
  // The locale changes while the bundle object stays the same: with no fr.lproj, the search must
  // now reach en.lproj, so the language cannot be fixed when the bundle is created.
  NSLocale::setCurrentLocaleIdentifierForTesting("fr_FR");
  EXPECT_EQ(bundle->pathForResource("help", "html"), root_ / "en.lproj/help.html");
  EXPECT_EQ(bundle->pathForResource("Main", "storyboard"), root_ / "Base.lproj/Main.storyboard");
  EXPECT_EQ(bundle->pathForResource("absent", "png"), std::nullopt);

  // A nested bundle is found as an ordinary folder resource, with "bundle" as its extension, and
  // then opened by path with its own localization folders.
  auto inner = bundle->pathForResource("com.halvorix.HXCommon", "bundle");
  ASSERT_TRUE(inner);
  auto framework = NSBundle::bundleWithPath(*inner);
  ASSERT_TRUE(framework);
  EXPECT_EQ(framework->localizedStringForKey("OK", "", ""), "Okay");
  // Compares shared pointers, so it checks for the same object, not merely an equal path.
  EXPECT_EQ(NSBundle::bundleWithPath(*inner), framework);  // one bundle per path
  EXPECT_EQ(NSBundle::bundleWithPath(root_ / "top.png"), nullptr);
  EXPECT_EQ(NSBundle::bundleWithPath(root_ / "missing"), nullptr);
}

TEST_F(NSBundleTest, MainBundleFromEnvironment) {
  write("en.lproj/Localizable.strings", "\"Scan\" = \"Scan now\";");
  // Must come before the first mainBundle call, since the location is remembered until the caches
  // are reset; SetUp has just cleared it.
  setenv("SKANVO_RESOURCES", root_.c_str(), 1);
  NSLocale::setCurrentLocaleIdentifierForTesting("en_US");
  // The temporary folder may be reached through symbolic links, so the expected path is resolved
  // before it is compared.
  EXPECT_EQ(NSBundle::mainBundle()->bundlePath(), fs::weakly_canonical(root_));
  EXPECT_EQ(NSLocalizedString("Scan", ""), "Scan now");
  EXPECT_EQ(NSLocalizedString("Unknown key", ""), "Unknown key");
}

}  // namespace
