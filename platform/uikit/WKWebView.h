// platform/uikit/WKWebView.h — a web page view. There is no web engine here: loading a request
// hands its address to the desktop's URL opener (UIApplication's openURL, which opens http and
// https in the user's browser), so the page is shown where Linux shows web pages. The view keeps
// what it was asked to load and whether the opener took it; it never claims a page rendered.
#pragma once

#include <memory>
#include <optional>

#include "platform/base/URL.h"
#include "platform/uikit/UIView.h"

class WKWebView;
using WKWebViewPtr = std::shared_ptr<WKWebView>;

// The UI delegate: its calls are all optional and the view makes none of them (no page runs
// scripts here), so the defaults always apply.
class WKUIDelegate {
 public:
  virtual ~WKUIDelegate() = default;
};

class WKWebView : public UIView {
 public:
  explicit WKWebView(CGRect frame = CGRectZero) : UIView(frame) {}

  std::weak_ptr<WKUIDelegate> UIDelegate() const { return UIDelegate_; }
  void setUIDelegate(std::weak_ptr<WKUIDelegate> d) { UIDelegate_ = std::move(d); }

  // Hands `url` to the URL opener (in the background). Each call replaces the page shown.
  void loadRequest(const ::URL& url);
  // The last address asked for; nullopt before the first load.
  const std::optional<::URL>& url() const { return url_; }
  // Whether the opener took the last address: nullopt while it runs, then its answer (on the
  // main queue).
  const std::optional<bool>& opened() const { return *opened_; }

 private:
  std::weak_ptr<WKUIDelegate> UIDelegate_;
  std::optional<::URL> url_;
  // Shared with the opener's answer, so a view gone meanwhile is not touched.
  std::shared_ptr<std::optional<bool>> opened_ = std::make_shared<std::optional<bool>>();
};
