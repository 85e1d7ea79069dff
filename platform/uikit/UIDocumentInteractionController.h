// platform/uikit/UIDocumentInteractionController.h — the "open in" menu for one file. The
// programs that could take the file are, on this machine, the desktop's opener for it
// (UIApplication's URL opener): choosing it from the menu (openInDefaultApplication) hands the
// file's URL to that opener, and the delegate hears that the file went over only when the
// opener said it took it.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/URL.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIView.h"

class UIDocumentInteractionController;
using UIDocumentInteractionControllerPtr = std::shared_ptr<UIDocumentInteractionController>;

class UIDocumentInteractionControllerDelegate {
 public:
  virtual ~UIDocumentInteractionControllerDelegate() = default;
  // The file went over to `application` (the opener's name).
  virtual void documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController& controller,
                                                                       const std::string& application) {
    (void)controller, (void)application;
  }
};

class UIDocumentInteractionController : public std::enable_shared_from_this<UIDocumentInteractionController> {
 public:
  static UIDocumentInteractionControllerPtr interactionControllerWithURL(const URL& url);
  explicit UIDocumentInteractionController(URL url) : url_(std::move(url)) {}

  const URL& url() const { return url_; }
  void setDelegate(std::weak_ptr<UIDocumentInteractionControllerDelegate> d) { delegate_ = std::move(d); }

  // Shows the menu anchored at a bar item or at a rectangle of a view. False when no program
  // here can open the file (the opener refuses its kind of URL) or the menu is shown already.
  bool presentOptionsMenuFromBarButtonItemAnimated(const UIBarButtonItemPtr& item, bool animated);
  bool presentOptionsMenuFromRectInViewAnimated(CGRect rect, const UIViewPtr& view, bool animated);
  bool isMenuPresented() const { return menuPresented_; }
  void dismissMenuAnimated(bool animated) { (void)animated, menuPresented_ = false; }
  void dismissPreviewAnimated(bool animated) { (void)animated; }

  // The menu's one program: the file goes to the desktop's opener. `completion(opened)` on the
  // main queue; the delegate is told first when it opened. False when no menu is shown.
  bool openInDefaultApplication(std::function<void(bool opened)> completion);

 private:
  bool present();
  URL url_;
  std::weak_ptr<UIDocumentInteractionControllerDelegate> delegate_;
  bool menuPresented_ = false;
};
