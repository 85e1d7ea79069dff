// The four item sources of app-link sharing (HXMessageItemProvider, HXHTMLItemProvider,
// HXURLItemProvider, HXIconItemProvider).
#include "HXCommon/HXHTMLItemProvider.h"
#include "HXCommon/HXIconItemProvider.h"
#include "HXCommon/HXMessageItemProvider.h"
#include "HXCommon/HXURLItemProvider.h"
#include "platform/base/Log.h"

namespace {
void logRequest(const UIActivityType& activityType) { SK_LOG_DEBUG("item for activity type:  {}", activityType); }
}  // namespace

// The placeholder is the bare message, without the hashtags or newline that the real item may get.
UIActivityItem HXMessageItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) {
  return message_;
}

UIActivityItem HXMessageItemProvider::activityViewControllerItemForActivityType(UIActivityViewController&,
                                                                                const UIActivityType& activityType) {
  logRequest(activityType);
  // Mail gets an empty item here because HXHTMLItemProvider supplies its text; the two providers
  // divide the activities so that none gets both texts.
  if (activityType == UIActivityTypeMail) return {};
  // A message "Hello" with hashtags "#app" becomes "Hello #app" here; other activities get "Hello"
  // and a newline, without hashtags.
  if (activityType == UIActivityTypePostToTwitter) return message_ + " " + hashtags_;
  return message_ + "\n";
}

std::string HXMessageItemProvider::activityViewControllerSubjectForActivityType(UIActivityViewController&,
                                                                                const UIActivityType&) {
  return subject_;
}

UIActivityItem HXHTMLItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) {
  return htmlText_;
}

// The reverse of the message provider: only Mail gets the HTML, and every other activity gets an
// empty item. A change to one condition needs the same change in the other.
UIActivityItem HXHTMLItemProvider::activityViewControllerItemForActivityType(UIActivityViewController&,
                                                                             const UIActivityType& activityType) {
  logRequest(activityType);
  if (activityType == UIActivityTypeMail) return htmlText_;
  return {};
}

std::string HXHTMLItemProvider::activityViewControllerSubjectForActivityType(UIActivityViewController&,
                                                                             const UIActivityType&) {
  return subject_;
}

UIActivityItem HXURLItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) { return url_; }

// Only Mail is left out; unlike the icon, the URL also goes to Twitter.
UIActivityItem HXURLItemProvider::activityViewControllerItemForActivityType(UIActivityViewController&,
                                                                            const UIActivityType& activityType) {
  logRequest(activityType);
  if (activityType == UIActivityTypeMail) return {};
  return url_;
}

// The check makes a missing icon an empty item instead of one built from a null pointer.
UIActivityItem HXIconItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) {
  if (!appIcon_) return {};
  return appIcon_;
}

// Mail and Twitter get no icon, and neither does any activity when no icon is set.
UIActivityItem HXIconItemProvider::activityViewControllerItemForActivityType(UIActivityViewController&,
                                                                             const UIActivityType& activityType) {
  logRequest(activityType);
  if (activityType == UIActivityTypeMail || activityType == UIActivityTypePostToTwitter || !appIcon_) return {};
  return appIcon_;
}

// Ignores both the activity and the suggested size: the icon comes back unscaled, even for Mail
// and Twitter, and is null when none was set.
UIImagePtr HXIconItemProvider::activityViewControllerThumbnailImageForActivityTypeSuggestedSize(
    UIActivityViewController&, const UIActivityType&, CGSize) {
  return appIcon_;
}
