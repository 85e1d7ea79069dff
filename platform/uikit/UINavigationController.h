// platform/uikit/UINavigationController.h — a stack of view controllers with a navigation bar
// and a toolbar. The top controller's view is the one shown.
// Orders (when the navigation controller is on screen; did… calls on the main queue):
//   push:  old.viewWillDisappear, new.viewWillAppear, old.viewDidDisappear, new.viewDidAppear
//   pop:   top.viewWillDisappear, revealed.viewWillAppear, top.viewDidDisappear, revealed.viewDidAppear
// The delegate hears willShow before and didShow after (with the did… calls).
#pragma once

#include <functional>
#include <vector>

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIViewController.h"

class UINavigationController;
using UINavigationControllerPtr = std::shared_ptr<UINavigationController>;

// Optional methods.
class UINavigationControllerDelegate {
 public:
  virtual ~UINavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewControllerAnimated(UINavigationController& nav,
                                                                  UIViewController& controller, bool animated) {
    (void)nav, (void)controller, (void)animated;
  }
  virtual void navigationControllerDidShowViewControllerAnimated(UINavigationController& nav,
                                                                 UIViewController& controller, bool animated) {
    (void)nav, (void)controller, (void)animated;
  }
};

class UINavigationController : public UIViewController {
 public:
  UINavigationController();
  // A stack holding `root` (note: subclasses set the root with setViewControllersAnimated).
  explicit UINavigationController(const UIViewControllerPtr& root);
  static UINavigationControllerPtr initWithRootViewController(const UIViewControllerPtr& root) {
    return std::make_shared<UINavigationController>(root);
  }

  const std::vector<UIViewControllerPtr>& viewControllers() const { return stack_; }
  void setViewControllers(std::vector<UIViewControllerPtr> controllers) {
    setViewControllersAnimated(std::move(controllers), false);
  }
  void setViewControllersAnimated(std::vector<UIViewControllerPtr> controllers, bool animated);
  UIViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The presented controller of the top one when there is one, else the top controller.
  UIViewControllerPtr visibleViewController() const;

  // Pushing a controller that is already in a stack is a programming error (refused with an
  // error log, as the platform raises).
  virtual void pushViewControllerAnimated(const UIViewControllerPtr& controller, bool animated);
  // Pops the top controller (nothing when only the root is left); returns it.
  virtual UIViewControllerPtr popViewControllerAnimated(bool animated);
  // Pops down to `controller` (which must be in the stack); returns the popped controllers.
  virtual std::vector<UIViewControllerPtr> popToViewControllerAnimated(const UIViewController* controller,
                                                                       bool animated);
  virtual std::vector<UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);

  UINavigationBar* navigationBar() const { return navigationBar_.get(); }
  bool isNavigationBarHidden() const { return navigationBar_->isHidden(); }
  void setNavigationBarHidden(bool hidden) { setNavigationBarHiddenAnimated(hidden, false); }
  void setNavigationBarHiddenAnimated(bool hidden, bool animated);
  UIToolbar* toolbar() const { return toolbar_.get(); }
  bool isToolbarHidden() const { return toolbar_->isHidden(); }  // true by default
  void setToolbarHidden(bool hidden) { setToolbarHiddenAnimated(hidden, false); }
  void setToolbarHiddenAnimated(bool hidden, bool animated);

  std::weak_ptr<UINavigationControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<UINavigationControllerDelegate> d) { delegate_ = std::move(d); }

  // The back button of the bar (shown when the stack has two or more controllers and the top
  // one's item does not hide it): pops animated. Returns whether it popped.
  bool simulateTapBackButton();

  void loadView() override;
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
  UIViewController* childViewControllerForStatusBarHidden() const override { return topViewController().get(); }
  UIViewController* childViewControllerForStatusBarStyle() const override { return topViewController().get(); }

 protected:
  std::vector<UIViewController*> appearanceChildren() const override;

 private:
  void transition(std::vector<UIViewControllerPtr> newStack, bool animated, bool isPop);
  void syncBars();
  void installTopView();
  std::vector<UIViewControllerPtr> stack_;
  UINavigationBarPtr navigationBar_;
  UIToolbarPtr toolbar_;
  std::weak_ptr<UINavigationControllerDelegate> delegate_;
};
