/*
 * Runs a stack of view controllers whose top one fills the container's view beneath two bars.
 * Pushes, pops and whole-stack replacements build the wanted stack and hand it to transition(),
 * which compares it with stack_. The will… calls, the swap and the view insertion happen at once;
 * the did… calls and the removals are queued on the main queue. syncBars() derives the bars'
 * contents from stack_, so it has to follow each change of the stack.
 */
#include "platform/uikit/UINavigationController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/uikit/UIClassRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIScreen.h"

UINavigationController::UINavigationController()
    : navigationBar_(std::make_shared<UINavigationBar>()), toolbar_(std::make_shared<UIToolbar>()) {
  toolbar_->setHidden(true);
}

UINavigationController::UINavigationController(const UIViewControllerPtr& root) : UINavigationController() {
  if (!root) return;
  // No transition: the controller is not on screen yet.
  addChildViewController(root);
  stack_.push_back(root);
  root->didMoveToParentViewController(this);
  syncBars();
}

void UINavigationController::loadView() {
  auto v = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
  setView(v);
  CGRect b = v->bounds();
  navigationBar_->setFrame(CGRectMake(0, 0, b.size.width, 44));
  navigationBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  toolbar_->setFrame(CGRectMake(0, b.size.height - 44, b.size.width, 44));
  toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
  v->addSubview(navigationBar_);
  v->addSubview(toolbar_);
  // Comes last: it needs the view to be set and the navigation bar inside it as the reference for
  // the insertion.
  installTopView();
}

std::vector<UIViewController*> UINavigationController::appearanceChildren() const {
  if (stack_.empty()) return {};
  return {stack_.back().get()};
}

UIViewControllerPtr UINavigationController::visibleViewController() const {
  if (auto p = presentedViewController()) return p;
  return topViewController();
}

// Rebuilds the whole item list, one item per controller with the root first, so the bar's top and
// back items match the last two controllers.
void UINavigationController::syncBars() {
  std::vector<UINavigationItemPtr> items;
  for (auto& vc : stack_) items.push_back(vc->navigationItemPtr());
  navigationBar_->setItemsAnimated(items, false);
  if (!stack_.empty()) toolbar_->setItems(stack_.back()->toolbarItems());
}

void UINavigationController::installTopView() {
  auto v = viewIfLoaded();
  // The stack may change before the view is loaded; nothing is installed then, and loadView()
  // calls this method again.
  if (!v || stack_.empty()) return;
  auto top = stack_.back();
  auto topView = top->viewPtr();
  topView->setFrame(v->bounds());
  // A view already in place is only resized. A new one goes below the navigation bar, and so below
  // the toolbar, which was added after it.
  if (topView->superviewRaw() != v.get()) v->insertSubviewBelowSubview(topView, navigationBar_.get());
}

// Moves from stack_ to newStack. Going from [A, B] to [A, C] gives removed = [B] and added = [C];
// A is in neither list and keeps its parent.
void UINavigationController::transition(std::vector<UIViewControllerPtr> newStack, bool animated, bool isPop) {
  // The queued block holds this pointer, so the controller stays alive until its did… calls have
  // run.
  auto keep = sharedAs<UINavigationController>();
  UIViewControllerPtr oldTop = topViewController();
  UIViewControllerPtr newTop = newStack.empty() ? nullptr : newStack.back();
  std::vector<UIViewControllerPtr> removed, added;
  for (auto& vc : stack_)
    if (std::find(newStack.begin(), newStack.end(), vc) == newStack.end()) removed.push_back(vc);
  for (auto& vc : newStack)
    if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end()) added.push_back(vc);
  for (auto& vc : removed) vc->willMoveToParentViewController(nullptr);
  for (auto& vc : added) addChildViewController(vc);
  stack_ = std::move(newStack);
  syncBars();
  // Read once and carried into the block, so each will… appearance call gets its did… partner even
  // if visibility changes in between.
  bool visible = isVisible();
  // Going from [A, C] to [B, C] keeps the top: parents and bars are updated, but no appearance or
  // delegate calls are made.
  bool changed = oldTop != newTop;
  if (changed && newTop && visible) newTop->loadViewIfNeeded();  // loaded before the appearance calls
  if (changed && newTop)
    if (auto d = delegate_.lock()) d->navigationControllerWillShowViewControllerAnimated(*this, *newTop, animated);
  if (changed && visible) {
    if (oldTop) {
      oldTop->setMovingFromParent(isPop);
      oldTop->sendWillAppear(false, animated);
    }
    if (newTop) {
      newTop->setMovingToParent(!isPop);
      newTop->sendWillAppear(true, animated);
    }
  }
  if (changed) installTopView();
  // Other transitions may run before this block does, so it checks the current top and parents
  // instead of relying only on what was captured.
  DispatchQueue::main()->async([keep, oldTop, newTop, removed, added, changed, visible, animated] {
    // After a push of B onto [A] and an immediate pop, A is the top again when the push's block
    // runs, so its view has to stay.
    if (changed && oldTop && oldTop != keep->topViewController()) {
      // viewIfLoaded() avoids loading a view only to remove it, and the superview test spares a
      // view that now sits elsewhere.
      if (auto v = oldTop->viewIfLoaded(); v && v->superviewRaw() == keep->viewIfLoaded().get()) v->removeFromSuperview();
    }
    if (changed && visible) {
      if (oldTop) oldTop->sendDidAppear(false, animated);
      if (newTop) newTop->sendDidAppear(true, animated);
    }
    if (oldTop) oldTop->setMovingFromParent(false);
    if (newTop) newTop->setMovingToParent(false);
    // A controller whose parent changed before the block ran gets no didMove call for this
    // container.
    for (auto& vc : added)
      if (vc->parentViewController() == keep.get()) vc->didMoveToParentViewController(keep.get());
    for (auto& vc : removed)
      if (vc->parentViewController() == keep.get()) {
        if (auto v = vc->viewIfLoaded(); v && v->superviewRaw() == keep->viewIfLoaded().get()) v->removeFromSuperview();
        vc->removeFromParentViewController();
      }
    if (changed && newTop)
      if (auto d = keep->delegate_.lock()) d->navigationControllerDidShowViewControllerAnimated(*keep, *newTop, animated);
  });
}

void UINavigationController::setViewControllersAnimated(std::vector<UIViewControllerPtr> controllers, bool animated) {
  // Null entries go first, since transition() calls methods on the controllers without testing
  // them.
  controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
  transition(std::move(controllers), animated, false);
}

void UINavigationController::pushViewControllerAnimated(const UIViewControllerPtr& controller, bool animated) {
  if (!controller) return;
  // Refuses a controller already in this stack, a navigation controller, and one that still has a
  // parent.
  if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() ||
      dynamic_cast<UINavigationController*>(controller.get()) || controller->parentViewController()) {
    SK_LOG_ERROR("pushing {} which is already in a navigation stack or container is not supported",
                 NSStringFromTypeInfo(typeid(*controller)));
    return;
  }
  auto next = stack_;
  next.push_back(controller);
  transition(std::move(next), animated, false);
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() < 2) return nullptr;
  auto top = stack_.back();
  // A copy is trimmed because transition() needs the old stack_ intact to work out what was
  // removed.
  auto next = stack_;
  next.pop_back();
  transition(std::move(next), animated, true);
  return top;
}

std::vector<UIViewControllerPtr> UINavigationController::popToViewControllerAnimated(const UIViewController* controller,
                                                                                     bool animated) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& vc) { return vc.get() == controller; });
  if (it == stack_.end()) {
    SK_LOG_ERROR("popping to a view controller that is not in the navigation stack");
    return {};
  }
  // For [A, B, C] and target A this is [B, C]. If the target is already on top the list is empty
  // and no transition runs.
  std::vector<UIViewControllerPtr> popped(it + 1, stack_.end());
  if (popped.empty()) return {};
  // Copied before transition() replaces stack_, after which `it` may no longer be used.
  std::vector<UIViewControllerPtr> next(stack_.begin(), it + 1);
  transition(std::move(next), animated, true);
  return popped;
}

std::vector<UIViewControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  return popToViewControllerAnimated(stack_.front().get(), animated);
}

void UINavigationController::setNavigationBarHiddenAnimated(bool hidden, bool) { navigationBar_->setHidden(hidden); }

void UINavigationController::setToolbarHiddenAnimated(bool hidden, bool) { toolbar_->setHidden(hidden); }

bool UINavigationController::simulateTapBackButton() {
  if (navigationBar_->isHidden() || !navigationBar_->isBackButtonVisible() || stack_.size() < 2) return false;
  return popViewControllerAnimated(true) != nullptr;
}

UIInterfaceOrientationMask UINavigationController::supportedInterfaceOrientations() const {
  // The top controller decides for the whole stack; the base class answers only while the stack is
  // empty.
  if (auto top = topViewController()) return top->supportedInterfaceOrientations();
  return UIViewController::supportedInterfaceOrientations();
}
