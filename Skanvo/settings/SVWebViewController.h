// Skanvo/settings/SVWebViewController.h — one web page: an FAQ entry or the feature-suggestion
// form. The page is handed to the web view once, when the view loads (here: to the desktop's
// browser, see WKWebView); load failures are not reported. The creator sets the title. Main
// queue only.
#pragma once

#include <memory>
#include <optional>

#include "platform/base/URL.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/WKWebView.h"

class SVWebViewController;
using SVWebViewControllerPtr = std::shared_ptr<SVWebViewController>;

class SVWebViewController : public UIViewController, public WKUIDelegate {
 public:
  SVWebViewController() = default;

  // The page; set before the view loads.
  const std::optional<URL>& url() const { return url_; }
  void setUrl(URL url) { url_ = std::move(url); }
  // Whether a Cancel item on the left closes the screen (for a modal presentation); NO unless set.
  bool showCancelButton() const { return showCancelButton_; }
  void setShowCancelButton(bool show) { showCancelButton_ = show; }
  // Made in loadView; nullptr before.
  WKWebViewPtr webView() const { return webView_; }

  // The web view, of zero frame, with this screen as its UI delegate, becomes the view.
  void loadView() override;
  // Loads `url` (nothing without one); the Cancel item when asked for.
  void viewDidLoad() override;
  // The Cancel item: dismissController.
  void userClickedCancel();
  // Asks the presenting controller to dismiss this screen, animated.
  void dismissController();

 private:
  std::optional<URL> url_;
  bool showCancelButton_ = false;
  WKWebViewPtr webView_;
};
