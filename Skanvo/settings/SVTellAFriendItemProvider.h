// Skanvo/settings/SVTellAFriendItemProvider.h — the recommendation text of the "Tell a friend"
// share sheet, worded per sharing service. The sheet's other items are the link (a plain item)
// and the icon (SVIconItemProvider).
#pragma once

#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIActivityViewController.h"

class SVTellAFriendItemProvider : public NSObject, public UIActivityItemSource {
 public:
  // The placeholder is not used: the sheet always gets an empty text as the placeholder.
  explicit SVTellAFriendItemProvider(std::string placeholderItem) : placeholderItem_(std::move(placeholderItem)) {}

  const std::string& someText() const { return someText_; }
  void setSomeText(std::string text) { someText_ = std::move(text); }

  // An empty text, so that the sheet treats the item as text.
  UIActivityItem activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
  // The text for the service (app strings): Facebook "Check out Skanvo.  Best app ever!\n",
  // Twitter "… Best app ever! #skanvo", Weibo and Tencent Weibo "Check out Skanvo on the App
  // store.  Best app ever!", mail and messages the same with a line break, any other the long
  // "… a scanner and fax machine in your pocket!\n".
  UIActivityItem activityViewControllerItemForActivityType(UIActivityViewController& controller,
                                                           const UIActivityType& activityType) override;
  // "Check out Skanvo on the App Store." (app strings).
  std::string item() const;

  // The text for `activityType` (what the sheet gets, as plain text).
  static std::string textForActivityType(const UIActivityType& activityType);

 private:
  std::string placeholderItem_;
  std::string someText_;
};
