/*
 * Hands the stored icon to the share sheet, first as the placeholder and then per service, with an
 * empty item in place of a null image.
 */
#include "Skanvo/settings/SVIconItemProvider.h"

UIActivityItem SVIconItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) {
  if (!appIcon_) return {};
  return appIcon_;
}

UIActivityItem SVIconItemProvider::activityViewControllerItemForActivityType(UIActivityViewController&,
                                                                             const UIActivityType& activityType) {
  if (activityType == UIActivityTypePostToFacebook || activityType == UIActivityTypePostToTwitter || !appIcon_) return {};
  return appIcon_;
}
