// HXCommon/HXURLItemProvider.h — a share-sheet item source for app-link sharing: the link: every
// service but mail gets it.
#pragma once

#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIActivityViewController.h"

class HXURLItemProvider : public NSObject, public UIActivityItemSource {
 public:
  const URL& url() const { return url_; }
  void setUrl(URL u) { url_ = std::move(u); }

  UIActivityItem activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
  UIActivityItem activityViewControllerItemForActivityType(UIActivityViewController& controller,
                                                           const UIActivityType& activityType) override;

 private:
  URL url_;
};
