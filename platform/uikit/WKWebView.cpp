#include "platform/uikit/WKWebView.h"

#include "platform/uikit/UIApplication.h"

void WKWebView::loadRequest(const ::URL& url) {
  url_ = url;
  // A later load gets a slot of its own: the answer of an earlier one cannot overwrite it.
  opened_ = std::make_shared<std::optional<bool>>();
  UIApplication::sharedApplication()->openURLOptionsCompletionHandler(
      url, {}, [slot = opened_](bool success) { *slot = success; });
}
