// Skanvo/core/SVNavigationController.h — the app's root navigation controller.
#pragma once

#include <functional>

#include "platform/uikit/UINavigationController.h"

class SVNavigationController;
using SVNavigationControllerPtr = std::shared_ptr<SVNavigationController>;

class SVNavigationController : public UINavigationController {
 public:
  using UINavigationController::UINavigationController;

  // While an alert is the visible controller, the top controller's orientations; otherwise
  // the visible controller's.
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

  // Dismisses (without animation) whatever the top controller presents, then pops to the root
  // with `animated` inside one animation transaction whose completion is `completion` (run on
  // the main queue; may be empty).
  void popToRootViewControllerAnimatedCompletion(bool animated, std::function<void()> completion);

  // The way the app's screens show a screen of their own over them: `root` in a navigation
  // controller of this class, presented by `presenter` as a form sheet, animated.
  static void presentFormSheetFrom(UIViewController& presenter, const UIViewControllerPtr& root);
};
