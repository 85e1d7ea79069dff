/*
 * Sends a window's root controller its appearance calls when the root changes or the window is
 * shown or hidden, with visible_ deciding whether a root change sends them. Appearing is split:
 * willAppear goes out at once, didAppear is queued on the main queue. Disappearing sends both
 * calls at once. Key status lives in the shared UIApplication, and a size change follows the
 * presentation chain from the root.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen().bounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
  // Matches visible_, which starts false; setHiddenWindow changes the two together.
  UIView::setHidden(true);
  if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad) safeArea_ = {24, 0, 20, 0};
}

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(UIViewControllerPtr controller) {
  if (controller == root_) return;
  auto old = root_;
  if (old) {
    if (visible_) old->sendWillAppear(false, false);
    // viewIfLoaded keeps a view from being loaded just to be removed, and a view that has moved
    // elsewhere stays there.
    if (auto v = old->viewIfLoaded(); v && v->superviewRaw() == this) v->removeFromSuperview();
    if (visible_) old->sendDidAppear(false, false);
  }
  root_ = std::move(controller);
  if (!root_) return;
  auto v = root_->viewPtr();
  v->setFrame(bounds());
  if (visible_) root_->sendWillAppear(true, false);
  insertSubviewAtIndex(v, 0);
  if (visible_) {
    // The queued block owns a reference, so the controller survives if the root is replaced first.
    auto root = root_;
    DispatchQueue::main()->async([root] { root->sendDidAppear(true, false); });
  }
}

void UIWindow::makeKeyAndVisible() {
  makeKeyWindow();
  setHiddenWindow(false);
}

void UIWindow::makeKeyWindow() {
  if (auto self = sharedAs<UIWindow>()) UIApplication::sharedApplication()->noteWindowVisible(self, true);
}

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow().get() == this; }

void UIWindow::setHiddenWindow(bool hidden) {
  // Repeating the current state sends no second round of appearance calls.
  if (visible_ == !hidden) return;
  visible_ = !hidden;
  UIView::setHidden(hidden);
  if (auto self = sharedAs<UIWindow>(); self && visible_) UIApplication::sharedApplication()->noteWindowVisible(self, false);
  if (!root_) return;
  auto root = root_;
  if (visible_) {
    auto v = root->viewPtr();
    // A root set while the window was hidden already has its view here.
    if (v->superviewRaw() != this) {
      v->setFrame(bounds());
      insertSubviewAtIndex(v, 0);
    }
    root->sendWillAppear(true, false);
    DispatchQueue::main()->async([root] { root->sendDidAppear(true, false); });
  } else {
    root->sendWillAppear(false, false);
    root->sendDidAppear(false, false);
  }
}

UIViewControllerPtr UIWindow::topPresentedViewController() const {
  auto vc = root_;
  while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
  return vc;
}

namespace {
class ImmediateCoordinator : public UIViewControllerTransitionCoordinator {
 public:
  bool animateAlongsideTransitionCompletion(std::function<void()> animation, std::function<void()> completion) override {
    if (animation) animation();
    if (completion) DispatchQueue::main()->async(std::move(completion));
    return true;
  }
  double transitionDuration() const override { return 0.3; }
};
}  // namespace

void UIWindow::simulateTransitionToSize(CGSize size) {
  ImmediateCoordinator coordinator;
  std::vector<UIViewControllerPtr> onScreen;
  // The list is taken before any controller is told, so the same ones are notified and then
  // resized.
  for (auto vc = root_; vc; vc = vc->presentedViewController()) onScreen.push_back(vc);
  for (auto& vc : onScreen) vc->viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
  setFrame({frame().origin, size});
  for (auto& vc : onScreen)
    if (auto v = vc->viewIfLoaded(); v && v->superviewRaw() == this) v->setFrame(bounds());
}
