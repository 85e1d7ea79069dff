/*
 * Drives a screen controller through view loading, appearance calls, containment, modal
 * presentation and segues. Appearance goes through sendWillAppear and sendDidAppear, which step
 * appearance_ and then recurse into the children; window changes, manual container calls and
 * presentation code feed this pair. Presenting and dismissing start from the root of the parent
 * chain, do the first half at once and queue the rest on the main queue, while inTransition_ on
 * the presenter holds off another change. Ownership runs down through children_ and presented_;
 * parent_ and presenting_ are raw back pointers, cleared by hand.
 */
#include "platform/uikit/UIViewController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/uikit/UIClassRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

UIViewController::UIViewController() = default;

// Children and a presented controller may outlive this one through other shared pointers, so their
// raw pointers back are cleared. The identity checks spare a view or controller that already
// belongs to someone else.
UIViewController::~UIViewController() {
  for (auto& c : children_) c->parent_ = nullptr;
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
}

// --- The view -------------------------------------------------------------------------------

UIView* UIViewController::view() { return viewPtr().get(); }

// view_ is set before viewDidLoad runs, so an override may call view() there. A loadView override
// that reads view() before setView would recurse without end, because view_ is still null.
UIViewPtr UIViewController::viewPtr() {
  if (!view_) {
    loadView();
    if (!view_) {
      SK_LOG_ERROR("{} loadView did not set a view", NSStringFromTypeInfo(typeid(*this)));
      setView(std::make_shared<UIView>(UIScreen::mainScreen().bounds()));
    }
    viewDidLoad();
  }
  return view_;
}

// Passing null unloads the view; the next view() call then loads a new one and runs viewDidLoad
// again.
void UIViewController::setView(UIViewPtr view) {
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  view_ = std::move(view);
  if (view_) view_->viewController_ = this;
}

void UIViewController::loadView() { setView(std::make_shared<UIView>(UIScreen::mainScreen().bounds())); }

void UIViewController::viewWillTransitionToSizeWithTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator& coordinator) {
  // Loops over a copy, so a child that adds or removes siblings in its override can't invalidate
  // the iteration.
  for (auto& c : std::vector<UIViewControllerPtr>(children_))
    c->viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
}

// --- Titles and items -----------------------------------------------------------------------

void UIViewController::setTitle(std::optional<std::string> title) {
  // title_ is set first because navigationItem() may create the item from it.
  title_ = title;
  navigationItem().setTitle(std::move(title));
}

UINavigationItem& UIViewController::navigationItem() { return *navigationItemPtr(); }

UINavigationItemPtr UIViewController::navigationItemPtr() {
  if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>(title_);
  return navigationItem_;
}

void UIViewController::setToolbarItems(std::vector<UIBarButtonItemPtr> items) {
  toolbarItems_ = std::move(items);
  // The toolbar shows the top controller's items, so any other controller on the stack just stores
  // its own here.
  if (auto nav = navigationController(); nav && nav->topViewController().get() == this)
    nav->toolbar()->setItems(toolbarItems_);
}

void UIViewController::setEditingAnimated(bool editing, bool) {
  editing_ = editing;
  if (editButtonItem_) {
    editButtonItem_->setTitle(editing ? "Done" : "Edit");
    editButtonItem_->setStyle(editing ? UIBarButtonItemStyleDone : UIBarButtonItemStylePlain);
  }
}

UIBarButtonItemPtr UIViewController::editButtonItem() {
  if (!editButtonItem_) {
    // The action reads editing_ when it fires, so one item toggles both ways: with editing_ false
    // it calls setEditingAnimated(true, true), which retitles this same item to Done.
    editButtonItem_ = UIBarButtonItem::initWithTitleStyleTargetAction(
        "Edit", UIBarButtonItemStylePlain, weakTarget(), [this](UIBarButtonItem&) { setEditingAnimated(!editing_, true); });
  }
  return editButtonItem_;
}

UIInterfaceOrientationMask UIViewController::supportedInterfaceOrientations() const {
  return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad
             ? UIInterfaceOrientationMaskAll
             : UIInterfaceOrientationMaskAllButUpsideDown;
}

// --- Appearance -----------------------------------------------------------------------------

std::vector<UIViewController*> UIViewController::appearanceChildren() const {
  std::vector<UIViewController*> out;
  // A child whose view is not loaded or not below this view is left out; rootViewDidChangeWindow
  // can pick it up when its view enters the window.
  if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return out;
  for (auto& c : children_)
    if (c->view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c.get());
  return out;
}

// Repeated calls in the same direction are dropped by the isVisible() guards. Disappearing counts
// as not visible, so an appearance may start again before the disappearance has finished. The keep
// pointer holds the controller alive if an override drops the last other reference.
void UIViewController::sendWillAppear(bool appearing, bool animated) {
  auto keep = sharedAs<UIViewController>();
  if (appearing) {
    if (isVisible()) return;
    appearance_ = Appearance::Appearing;
    loadViewIfNeeded();
    viewWillAppear(animated);
  } else {
    if (!isVisible()) return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(animated);
  }
  // The child list is built after this controller's own callback, so children attached in
  // viewWillAppear are included.
  for (auto* c : appearanceChildren()) c->sendWillAppear(appearing, animated);
}

// Completes only the matching first half. If a will-disappear arrives before a queued did-appear,
// the state is Disappearing, the late sendDidAppear(true) returns and viewDidAppear is not called.
void UIViewController::sendDidAppear(bool appeared, bool animated) {
  auto keep = sharedAs<UIViewController>();
  if (appeared) {
    if (appearance_ != Appearance::Appearing) return;
    appearance_ = Appearance::Appeared;
    viewDidAppear(animated);
  } else {
    if (appearance_ != Appearance::Disappearing) return;
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(animated);
  }
  for (auto* c : appearanceChildren()) c->sendDidAppear(appeared, animated);
}

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  sendWillAppear(isAppearing, animated);
}

// Takes the direction from the current state, so a call without a matching begin does nothing.
void UIViewController::endAppearanceTransition() {
  if (appearance_ == Appearance::Appearing) sendDidAppear(true, false);
  else if (appearance_ == Appearance::Disappearing) sendDidAppear(false, false);
}

void UIViewController::rootViewDidChangeWindow(UIWindow* window) {
  // Only children follow their views; roots, presented and stacked controllers are driven by
  // their window, presenter or container, which set a transitional state first.
  if (!parent_ || !parent_->shouldAutomaticallyForwardAppearanceMethods()) return;
  // Both halves run back to back, since no transition surrounds a plain view change. A child
  // already Appearing or Disappearing is left to whoever started that change, which prevents
  // double calls.
  if (window && appearance_ == Appearance::Disappeared && parent_->isVisible()) {
    sendWillAppear(true, false);
    sendDidAppear(true, false);
  } else if (!window && appearance_ == Appearance::Appeared) {
    sendWillAppear(false, false);
    sendDidAppear(false, false);
  }
}

bool UIViewController::isInWindowHierarchy() const { return view_ && view_->window() != nullptr; }

// --- Containment ----------------------------------------------------------------------------

void UIViewController::addChildViewController(const UIViewControllerPtr& child) {
  if (!child || child.get() == this) return;
  if (child->parent_ == this) return;
  if (child->parent_) child->removeFromParentViewController();
  // Runs before parent_ is set, so parentViewController() is still null inside the callback.
  // Adding a child again to its current parent returned earlier and doesn't repeat the call.
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = this;
}

void UIViewController::removeFromParentViewController() {
  UIViewController* parent = parent_;
  if (!parent) return;
  // Erasing the list entry may drop the last owner, yet members are still used below.
  auto keep = sharedAs<UIViewController>();
  auto& list = parent->children_;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.get() == this; });
  UIViewControllerPtr holder = it != list.end() ? *it : nullptr;
  if (it != list.end()) list.erase(it);
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

// Skips this controller itself, so a navigation controller gets an enclosing one or null, never
// itself.
UINavigationController* UIViewController::navigationController() const {
  for (const UIViewController* vc = this; vc; vc = vc->parent_)
    if (auto nav = dynamic_cast<const UINavigationController*>(vc); nav && nav != this)
      return const_cast<UINavigationController*>(nav);
  return nullptr;
}

UIResponder* UIViewController::nextResponder() const {
  if (view_ && view_->superviewRaw()) return view_->superviewRaw();
  return parent_ ? static_cast<UIResponder*>(parent_) : presenting_;
}

// --- Presentation ---------------------------------------------------------------------------

UIViewController* UIViewController::chainRoot() const {
  // Without a parent the controller is its own root, so the result is never null.
  const UIViewController* vc = this;
  while (vc->parent_) vc = vc->parent_;
  return const_cast<UIViewController*>(vc);
}

// Reads view_ directly so that asking for the window doesn't load the view.
UIWindow* UIViewController::windowOfChain() const {
  UIViewController* root = chainRoot();
  return root->view_ ? root->view_->window() : nullptr;
}

UIViewControllerPtr UIViewController::presentedViewController() const { return chainRoot()->presented_; }

UIViewControllerPtr UIViewController::presentingViewController() const {
  UIViewController* p = chainRoot()->presenting_;
  return p ? p->sharedAs<UIViewController>() : nullptr;
}

UIPopoverPresentationController* UIViewController::popoverPresentationController() {
  if (!popover_) popover_ = std::make_unique<UIPopoverPresentationController>();
  return popover_.get();
}

UIModalPresentationStyle UIViewController::resolvedPresentationStyle() const {
  if (modalPresentationStyle_ == UIModalPresentationAutomatic) return UIModalPresentationPageSheet;
  return modalPresentationStyle_;
}

namespace {
// Decides whether the presenter gets disappearance calls and leaves the window. The default
// Automatic style resolves to PageSheet, which gives false, so the presenter stays Appeared
// underneath.
bool coversPresenter(UIModalPresentationStyle style) {
  return style == UIModalPresentationFullScreen || style == UIModalPresentationCurrentContext;
}
}  // namespace

// Every refusal comes before presentation state changes, so a refused call leaves both controllers
// unlinked and drops the completion.
void UIViewController::presentViewControllerAnimatedCompletion(const UIViewControllerPtr& controller, bool animated,
                                                               std::function<void()> completion) {
  if (!controller) return;
  UIViewController* presenter = chainRoot();
  std::string name = NSStringFromTypeInfo(typeid(*controller));
  if (presenter->presented_) {
    SK_LOG_WARN("Attempt to present {} which is already presenting {}", name,
                NSStringFromTypeInfo(typeid(*presenter->presented_)));
    return;
  }
  // A dismissal clears presented_ at once but inTransition_ only in its queued block, so
  // presenting straight after a dismissal is refused here.
  if (presenter->inTransition_ || controller->presenting_ || controller->parent_) {
    SK_LOG_WARN("Attempt to present {} while a presentation is in progress or it is already shown", name);
    return;
  }
  UIWindow* window = presenter->windowOfChain();
  if (!window) {
    SK_LOG_WARN("Attempt to present {} whose view is not in the window hierarchy", name);
    return;
  }
  if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller);
      alert && alert->preferredStyle() == UIAlertControllerStyleActionSheet &&
      UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad &&
      !alert->popoverPresentationController()->hasSource()) {
    SK_LOG_ERROR("an action sheet on a tablet needs a source view or bar button item for its popover");
    return;
  }
  auto keepPresenter = presenter->sharedAs<UIViewController>();
  // Stored in presentedFullScreen_ so that the dismissal undoes what was done here, even if the
  // style is changed meanwhile.
  bool covers = coversPresenter(controller->resolvedPresentationStyle());
  controller->loadViewIfNeeded();
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->beingPresented_ = true;
  controller->presentedFullScreen_ = covers;
  // Set before the appearance calls, so an override that presents or dismisses on this presenter
  // is turned away.
  presenter->inTransition_ = true;
  if (covers) presenter->sendWillAppear(false, animated);
  // Sent before the view enters the window: children are then already Appearing, and
  // rootViewDidChangeWindow skips them.
  controller->sendWillAppear(true, animated);
  controller->view_->setFrame(window->bounds());
  window->addSubview(controller->view_);
  DispatchQueue::main()->async([keepPresenter, controller, covers, animated, completion = std::move(completion)] {
    controller->sendDidAppear(true, animated);
    if (covers) {
      // The covered view leaves the window, as the platform takes it out after the transition.
      UIView* v = keepPresenter->view_.get();
      if (v && v->superviewRaw()) {
        auto& siblings = v->superviewRaw()->subviews();
        // The position must be read before removal. With siblings A, v, B the index is 1, and
        // dismissal inserts the view there again.
        keepPresenter->coveredIndex_ =
            size_t(std::find_if(siblings.begin(), siblings.end(), [&](auto& s) { return s.get() == v; }) - siblings.begin());
        keepPresenter->coveredSuperview_ = v->superview();
        v->removeFromSuperview();
      }
      keepPresenter->sendDidAppear(false, animated);
    }
    // Flags are reset before the completion runs, so it may start another presentation or
    // dismissal.
    controller->beingPresented_ = false;
    keepPresenter->inTransition_ = false;
    if (completion) completion();
  });
}

void UIViewController::dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) {
  UIViewController* root = chainRoot();
  // What the root presents goes first. If A presents B and B presents C, a call on A removes B and
  // C, while a call on B or on C removes just C.
  UIViewController* presenter = root->presented_ ? root : root->presenting_;
  if (!presenter || presenter->inTransition_) {
    if (presenter) SK_LOG_WARN("dismissal requested while a transition is in progress");
    if (completion) DispatchQueue::main()->async(std::move(completion));
    return;
  }
  presenter->dismissPresented(animated, std::move(completion));
}

// Needs presented_ to be set, because the first chain entry is read unconditionally. The shared
// pointers in the chain keep the controllers alive once presented_ is cleared.
void UIViewController::dismissPresented(bool animated, std::function<void()> completion) {
  auto keepPresenter = sharedAs<UIViewController>();
  std::vector<UIViewControllerPtr> chain;  // bottom (ours) to top
  for (auto p = presented_; p; p = p->presented_) chain.push_back(p);
  bool uncovers = chain.front()->presentedFullScreen_;
  inTransition_ = true;
  // Works from the top down. If C covers B full screen, B is already Disappeared, so the guard in
  // sendWillAppear skips its callback.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->beingDismissed_ = true;
    (*it)->sendWillAppear(false, animated);
  }
  if (uncovers) {
    // Reinserted while this controller is still Disappeared, so its children don't react to the
    // window; sendWillAppear reaches them next. If the old superview has died or the view already
    // sits elsewhere, it isn't moved.
    if (auto sv = coveredSuperview_.lock(); sv && view_ && !view_->superviewRaw())
      sv->insertSubviewAtIndex(view_, coveredIndex_);
    coveredSuperview_.reset();
    sendWillAppear(true, animated);
  }
  presented_ = nullptr;
  DispatchQueue::main()->async([keepPresenter, chain, uncovers, animated, completion = std::move(completion)] {
    if (uncovers) keepPresenter->sendDidAppear(true, animated);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto& c = *it;
      if (c->view_) c->view_->removeFromSuperview();
      c->sendDidAppear(false, animated);
      // The links are cut after viewDidDisappear, which can therefore still read its presenter.
      // Clearing presenting_ also lets the controller be presented again.
      c->presented_ = nullptr;
      c->presenting_ = nullptr;
      c->beingDismissed_ = false;
    }
    keepPresenter->inTransition_ = false;
    if (completion) completion();
  });
}

// --- Segues ---------------------------------------------------------------------------------

void UIViewController::registerSegueWithIdentifier(const std::string& identifier, SegueFactory factory,
                                                   SegueKind kind) {
  // Registering an identifier again replaces its earlier factory and kind.
  segues_[identifier] = {std::move(factory), kind};
}

bool UIViewController::performSegueWithIdentifierSender(const std::string& identifier, NSObject* sender) {
  auto it = segues_.find(identifier);
  if (it == segues_.end() || !it->second.first) {
    SK_LOG_ERROR("{} has no segue with identifier {}", NSStringFromTypeInfo(typeid(*this)), identifier);
    return false;
  }
  // Asked before the factory runs, so a veto creates no destination.
  if (!shouldPerformSegueWithIdentifierSender(identifier, sender)) return false;
  auto destination = it->second.first();
  if (!destination) return false;
  UIStoryboardSegue segue(identifier, this, destination);
  prepareForSegueSender(segue, sender);
  if (it->second.second == SegueKind::Present) presentViewControllerAnimatedCompletion(destination, true, nullptr);
  else showViewControllerSender(destination, sender);
  // True means the destination was handed on; a presentation can still be refused.
  return true;
}

// The cast is needed because navigationController() skips this controller. A navigation controller
// nested in another pushes on the outer one.
void UIViewController::showViewControllerSender(const UIViewControllerPtr& controller, NSObject*) {
  if (auto nav = navigationController()) nav->pushViewControllerAnimated(controller, true);
  else if (auto self = dynamic_cast<UINavigationController*>(this)) self->pushViewControllerAnimated(controller, true);
  else presentViewControllerAnimatedCompletion(controller, true, nullptr);
}
