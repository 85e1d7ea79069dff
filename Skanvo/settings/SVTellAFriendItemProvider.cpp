/*
 * Picks the shared text by the activity type alone. The comparisons run from top to bottom, the
 * first match returns, and a type that matches none falls through to the long text. The choice is
 * a static function that reads no member, so it gives the same answer without a share sheet.
 */
#include "Skanvo/settings/SVTellAFriendItemProvider.h"

#include "platform/locale/NSBundle.h"

UIActivityItem SVTellAFriendItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) {
  return std::string();
}

std::string SVTellAFriendItemProvider::textForActivityType(const UIActivityType& type) {
  // The texts keep the two spaces after their full stops: they are the strings table's keys.
  if (type == UIActivityTypePostToFacebook) return NSLocalizedString("Check out Skanvo.  Best app ever!\n", "");
  // Unlike the Facebook text, this one ends with the hashtag and has no line break.
  if (type == UIActivityTypePostToTwitter) return NSLocalizedString("Check out Skanvo.  Best app ever! #skanvo", "");
  if (type == UIActivityTypePostToWeibo || type == UIActivityTypePostToTencentWeibo)
    return NSLocalizedString("Check out Skanvo on the App store.  Best app ever!", "");
  // The Weibo sentence plus a line break, which makes it a separate key in the strings table.
  if (type == UIActivityTypeMail || type == UIActivityTypeMessage)
    return NSLocalizedString("Check out Skanvo on the App store.  Best app ever!\n", "");
  return NSLocalizedString(
      "Check out Skanvo on the App store.  Use it anywhere because Skanvo is a scanner and fax machine in your pocket!\n", "");
}

UIActivityItem SVTellAFriendItemProvider::activityViewControllerItemForActivityType(UIActivityViewController&,
                                                                                    const UIActivityType& activityType) {
  return textForActivityType(activityType);
}

std::string SVTellAFriendItemProvider::item() const { return NSLocalizedString("Check out Skanvo on the App Store.", ""); }
