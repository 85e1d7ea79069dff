// Tests of the colour set and the framework's constants and texts.
#include <gtest/gtest.h>

#include "HXCamera/CameraConfig.h"
#include "HXCamera/HXCameraConstants.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationBar.h"

// Checks the colours of a CameraConfig built plain and of one given its colours by position, then
// the phone's layout constants, icons and texts. The defaults case writes to the navigation bar's
// process-wide appearance, so it resets that registry first and last to keep its colours out of
// other tests. The remaining cases only read.
TEST(CameraConfig, DefaultsComeFromTheAppearanceRegistry) {
  UINavigationBar::appearance().reset();
  UINavigationBar::appearance().setBarTintColor(UIColor::blueColor());
  CameraConfig plain;
  EXPECT_EQ(plain.navigationBarTintColor(), UIColor::blueColor());
  EXPECT_FALSE(plain.navigationTitleColor());  // no title attributes registered
  EXPECT_EQ(plain.collectionViewHeaderTextColor(), UIColor_System::labelColor());
  EXPECT_EQ(plain.accentColor(), CameraConfig::orangeColor());
  EXPECT_EQ(plain.activeColor(), CameraConfig::yellowColor());

  NSTextAttributes title;
  title.foregroundColor = UIColor::redColor();
  UINavigationBar::appearance().setTitleTextAttributes(title);
  EXPECT_EQ(CameraConfig().navigationTitleColor(), UIColor::redColor());
  UINavigationBar::appearance().reset();
}

TEST(CameraConfig, ColourInitialiserKeepsUnsetColoursUnset) {
  // Of the seven positions only the first, fourth and seventh are filled. An accent left out stays
  // empty here, although a plain config falls back to orange.
  CameraConfig c(UIColor::blackColor(), std::nullopt, std::nullopt, UIColor::whiteColor(), std::nullopt, std::nullopt,
                 UIColor::greenColor());
  EXPECT_EQ(c.navigationBarTintColor(), UIColor::blackColor());
  EXPECT_FALSE(c.navigationTitleColor());
  EXPECT_FALSE(c.accentColor());
  EXPECT_EQ(c.activeColor(), UIColor::greenColor());
}

TEST(HXCameraConstants, PhoneLayoutAndIcons) {
  EXPECT_FALSE(isTablet());
  EXPECT_EQ(imagePickerColumns(), 3);
  // Modes 0 to 2 have an icon; the neighbours on both sides, 3 and -1, give nullptr.
  EXPECT_EQ(Images::flashIcon(3), nullptr);
  EXPECT_EQ(Images::flashIcon(-1), nullptr);
  for (int mode : {0, 1, 2}) EXPECT_TRUE(Images::flashIcon(mode)) << mode;
  ASSERT_TRUE(Images::shutter());
  EXPECT_EQ(Images::shutter()->size(), CGSizeMake(76, 76));
  EXPECT_TRUE(Images::focus());
  EXPECT_NE(Images::photoIcon(true), Images::photoIcon(false));
  EXPECT_TRUE(Images::bundleImage("square.stack.3d.up.slash"));
}

TEST(HXCameraConstants, TextsFromTheCameraTable) {
  ASSERT_TRUE(cameraBundle());
  EXPECT_EQ(Strings::process(), "Process");
  // The raw table text still holds its %d; the count goes in when the alert is built.
  EXPECT_EQ(Strings::discardImagesCancelMessage(),
            "You have %d image(s) that have not been processed. Remove the imported images?");
  // A key the table lacks shows itself.
  EXPECT_EQ(NSLocalizedStringFromTableInBundle("No such text", "Localizable", cameraBundle(), ""), "No such text");
}
