// Skanvo/settings/SVIconItemProvider.h — the app icon of the "Tell a friend" share sheet, left
// out for the services that would not take it (Facebook, Twitter).
#pragma once

#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIActivityViewController.h"

class SVIconItemProvider : public NSObject, public UIActivityItemSource {
 public:
  explicit SVIconItemProvider(UIImagePtr placeholderItem) : appIcon_(std::move(placeholderItem)) {}

  const UIImagePtr& appIcon() const { return appIcon_; }
  const std::string& someText() const { return someText_; }
  void setSomeText(std::string text) { someText_ = std::move(text); }

  // The icon.
  UIActivityItem activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
  // Nothing for Facebook and Twitter; the icon for every other service.
  UIActivityItem activityViewControllerItemForActivityType(UIActivityViewController& controller,
                                                           const UIActivityType& activityType) override;
  UIImagePtr item() const { return appIcon_; }

 private:
  UIImagePtr appIcon_;
  std::string someText_;
};
