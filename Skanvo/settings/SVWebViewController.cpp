/*
 * Shows one web page: loadView makes the web view the whole view, then viewDidLoad starts the
 * request, so a URL set later is not loaded. Cancel goes to the presenting controller, which does
 * the dismissing.
 */
#include "Skanvo/settings/SVWebViewController.h"

void SVWebViewController::loadView() {
  webView_ = std::make_shared<WKWebView>(CGRectZero);
  webView_->setUIDelegate(sharedAs<SVWebViewController>());
  setView(webView_);
}

void SVWebViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  if (url_ && webView_) webView_->loadRequest(*url_);
  if (showCancelButton_) {
    // Weak, because this screen's own navigation item holds the closure; a strong capture would be
    // a cycle.
    std::weak_ptr<SVWebViewController> weak = sharedAs<SVWebViewController>();
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemCancel, [weak](UIBarButtonItem&) {
      if (auto self = weak.lock()) self->userClickedCancel();
    }));
  }
}

void SVWebViewController::userClickedCancel() { dismissController(); }

void SVWebViewController::dismissController() {
  if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimatedCompletion(true, nullptr);
}
