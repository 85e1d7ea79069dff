// platform/uikit/UIWindow.h — the root of a view tree that is on screen: its root view
// controller, key status, first responder and safe area.
#pragma once

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

class UIWindow;
using UIWindowPtr = std::shared_ptr<UIWindow>;

class UIWindow : public UIView {
 public:
  // A window the size of the main screen (hidden until made visible).
  UIWindow();
  explicit UIWindow(CGRect frame);
  ~UIWindow() override;

  UIViewControllerPtr rootViewController() const { return root_; }
  // Installs the controller's view filling the window (replacing the old root, which
  // disappears); when the window is visible the new root appears.
  void setRootViewController(UIViewControllerPtr controller);
  // Makes the window the application's key window and shows it (the root appears).
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  double windowLevel() const { return windowLevel_; }
  void setWindowLevel(double l) { windowLevel_ = l; }
  // Hiding a visible window makes its controllers disappear; showing it makes them appear.
  void setHiddenWindow(bool hidden);

  // The safe area insets of the window: 47 top and 34 bottom on a phone-sized portrait window,
  // 24 and 20 on a tablet; settable.
  UIEdgeInsets windowSafeAreaInsets() const { return safeArea_; }
  void setWindowSafeAreaInsets(UIEdgeInsets i) { safeArea_ = i; }

  // A size change as on a rotation: sets the frame and tells the controllers on screen
  // (viewWillTransitionToSizeWithTransitionCoordinator).
  void simulateTransitionToSize(CGSize size);

  // The topmost controller on screen: follows the presentation chain from the root.
  UIViewControllerPtr topPresentedViewController() const;

 private:
  friend class UIViewController;
  friend class UIApplication;
  UIViewControllerPtr root_;
  double windowLevel_ = 0;
  UIEdgeInsets safeArea_ = {47, 0, 34, 0};
  bool visible_ = false;
};
