// HXCommon/HXIconItemProvider.h — a share-sheet item source for app-link sharing: the app icon:
// every service but mail and Twitter gets it; it is also the thumbnail for every service.
#pragma once

#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIActivityViewController.h"

class HXIconItemProvider : public NSObject, public UIActivityItemSource {
 public:
  const UIImagePtr& appIcon() const { return appIcon_; }
  void setAppIcon(UIImagePtr i) { appIcon_ = std::move(i); }

  UIActivityItem activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
  UIActivityItem activityViewControllerItemForActivityType(UIActivityViewController& controller,
                                                           const UIActivityType& activityType) override;
  UIImagePtr activityViewControllerThumbnailImageForActivityTypeSuggestedSize(UIActivityViewController& controller,
                                                                             const UIActivityType& activityType,
                                                                             CGSize size) override;

 private:
  UIImagePtr appIcon_;
};
