/*
 * Checks how colours are built from packed numbers and follow the light or dark appearance, and
 * how the fax identifier is put together from a base and a digest. The current appearance is
 * shared by the whole process, so the colour test that changes it also puts it back.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "Skanvo/core/UIColor+SVColors.h"
#include "Skanvo/core/UIDevice+HXFax.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SKKeychain.h"
#include "platform/uikit/UITraitCollection.h"
#include "platform/testing/TempHome.h"

// The number is read from its highest byte down as red, green, blue, alpha: FF gives 1, the two 00
// bytes give 0, and 80 is 128 of 255.
TEST(SVColors, ColorWithLongLongSplitsTheBytes) {
  UIColor c = UIColor_SVColors::colorWithLongLong(0xFF000080);
  EXPECT_EQ(c, UIColor(1, 0, 0, 128 / 255.0));
}

TEST(SVColors, DynamicColoursFollowTheAppearance) {
  UITraitCollection::setCurrentUserInterfaceStyle(UIUserInterfaceStyle::Light);
  UIColor light = UIColor_SVColors::documentPreviewBackgroundColor();
  UIColor lightBar = UIColor_SVColors::navigationBarColor();
  UITraitCollection::setCurrentUserInterfaceStyle(UIUserInterfaceStyle::Dark);
  UIColor dark = UIColor_SVColors::documentPreviewBackgroundColor();
  EXPECT_NE(light, dark);
  EXPECT_EQ(dark, UIColor_SVColors::navigationBarColor());  // grey 6 in the dark
  EXPECT_NE(lightBar, UIColor_SVColors::navigationBarColor());
  // Leaving the style at Dark would carry over into later tests of the same process.
  UITraitCollection::setCurrentUserInterfaceStyle(UIUserInterfaceStyle::Unspecified);
  EXPECT_EQ(UIColor_SVColors::barButtonItemColor(), UIColor(244 / 255.0, 242 / 255.0, 237 / 255.0, 1));
}

TEST(HXFax, GuaranteedIdentifierIs32HexDigits) {
  std::string id = UIDevice_HXFax::guaranteedHashedIdentifier();
  ASSERT_EQ(id.size(), 32u);
  // The cast matters because isxdigit is undefined for a negative char.
  for (char c : id) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << id;
}

// The identifier is computed once per run, so one test covers it: the keychain item made on first
// use is the base, followed by a 40-digit SHA-1.
TEST(HXFax, HashedIdentifierIsKeptInTheKeychain) {
  TempHome home;
  std::string id = UIDevice_HXFax::hashedIdentifier();
  auto stored = SKKeychain::sharedKeychain().genericPassword("UUIDForFax", "Skanvo");
  // The read can fail, or succeed and find no item; `**stored` below is valid only after both
  // checks.
  ASSERT_TRUE(stored);
  ASSERT_TRUE(*stored);
  EXPECT_EQ(id.size(), (*stored)->size() + 40);
  EXPECT_EQ(id.substr(0, (*stored)->size()), **stored);
  EXPECT_EQ(UIDevice_HXFax::hashedIdentifier(), id);
}

// An identifier typed in the settings replaces the kept one as the base.
TEST(HXFax, AnIdentifierFromTheSettingsIsTheBase) {
  TempHome home;
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->setBoolForKey(true, "UseSettingsFaxID");
  defaults->setObjectForKey(PlistValue(std::string("SETTINGS-ID")), "SettingsFaxIDValue");
  std::string id = UIDevice_HXFax::hashedIdentifier();
  // "SETTINGS-ID" has 11 characters, so with the digest the whole is 51 long.
  EXPECT_EQ(id.size(), 11u + 40u);
  EXPECT_EQ(id.substr(0, 11), "SETTINGS-ID");
}
