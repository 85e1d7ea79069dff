// What each sharing service gets from the "Tell a friend" sheet's two item providers.
#include <gtest/gtest.h>

#include "Skanvo/settings/SVIconItemProvider.h"
#include "Skanvo/settings/SVTellAFriendItemProvider.h"
#include "platform/graphics/Bitmap.h"

namespace {

// The sheet is given text, link and icon in that order, and each service's items keep it. "Default
// text" appears in none of the expected results: every service gets a wording of its own.
TEST(TellAFriend, EachServiceGetsItsTextAndTheIconWhereItTakesOne) {
  auto icon = UIImage::imageWithCGImage(*Bitmap::create(60, 60));
  auto text = std::make_shared<SVTellAFriendItemProvider>("Default text");
  auto iconProvider = std::make_shared<SVIconItemProvider>(icon);
  const URL link = *URL::URLWithString("https://www.example.com/link?app=scanner");
  UIActivityViewController sheet({text, link, iconProvider});

  // The two Weibo services get this as it stands, while mail and messages get it with a line break
  // added.
  const std::string shortText = "Check out Skanvo on the App store.  Best app ever!";
  struct Case {
    // The last case is an activity type the app does not know; it must fall back to the long text
    // and still get the icon.
    UIActivityType type;
    std::string text;
    bool icon;
  } cases[] = {
      {UIActivityTypePostToFacebook, "Check out Skanvo.  Best app ever!\n", false},
      {UIActivityTypePostToTwitter, "Check out Skanvo.  Best app ever! #skanvo", false},
      {UIActivityTypePostToWeibo, shortText, true},
      {UIActivityTypePostToTencentWeibo, shortText, true},
      {UIActivityTypeMail, shortText + "\n", true},
      {UIActivityTypeMessage, shortText + "\n", true},
      {"com.example.otherapp.share",
       "Check out Skanvo on the App store.  Use it anywhere because Skanvo is a scanner and fax machine in your "
       "pocket!\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto items = sheet.itemsForActivityType(c.type);
    // A service that takes no icon gets a shorter list, not an empty third entry, so index 2 may
    // be read only when an icon is expected.
    ASSERT_EQ(items.size(), c.icon ? 3u : 2u);
    EXPECT_EQ(std::get<std::string>(items[0]), c.text);
    EXPECT_EQ(std::get<URL>(items[1]), link);
    if (c.icon) {
      EXPECT_EQ(std::get<UIImagePtr>(items[2]), icon);
    }
  }
  // The placeholders tell the sheet what kind each item is: text (whatever was given) and image.
  EXPECT_EQ(std::get<std::string>(text->activityViewControllerPlaceholderItem(sheet)), "");
  EXPECT_EQ(std::get<UIImagePtr>(iconProvider->activityViewControllerPlaceholderItem(sheet)), icon);
  // Outside any service the item has its own sentence, which differs from shortText even in the
  // spelling "App Store".
  EXPECT_EQ(text->item(), "Check out Skanvo on the App Store.");
  EXPECT_EQ(iconProvider->item(), icon);
}

}  // namespace
