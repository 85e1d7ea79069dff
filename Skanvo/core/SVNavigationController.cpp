/*
 * Lets the screen on show decide the allowed orientations, returns to the root screen with a
 * completion call, and presents a screen as a form sheet.
 */
#include "Skanvo/core/SVNavigationController.h"

#include "platform/uikit/CATransaction.h"
#include "platform/uikit/UIAlertController.h"

UIInterfaceOrientationMask SVNavigationController::supportedInterfaceOrientations() const {
  auto visible = visibleViewController();
  // An alert must not decide the orientation, so the screen at the top of the stack answers for
  // it.
  if (visible && dynamic_cast<UIAlertController*>(visible.get())) {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : UINavigationController::supportedInterfaceOrientations();
  }
  return visible ? visible->supportedInterfaceOrientations() : UINavigationController::supportedInterfaceOrientations();
}

void SVNavigationController::popToRootViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) {
  // A screen presented over the top one is dismissed first, without animation, so it does not stay
  // above the root.
  if (auto top = topViewController(); top && top->presentedViewController()) {
    top->dismissViewControllerAnimatedCompletion(false, nullptr);
  }
  CATransaction::begin();
  // The block is set before the pop so that it covers the pop's animations.
  CATransaction::setCompletionBlock(completion ? std::move(completion) : [] {});
  popToRootViewControllerAnimated(animated);
  CATransaction::commit();
}

void SVNavigationController::presentFormSheetFrom(UIViewController& presenter, const UIViewControllerPtr& root) {
  auto navigation = std::make_shared<SVNavigationController>(root);
  navigation->setModalPresentationStyle(UIModalPresentationFormSheet);
  presenter.presentViewControllerAnimatedCompletion(navigation, true, nullptr);
}
