// platform/uikit/UIViewController.h — a screen: its lazily loaded view, lifecycle calls, child
// containment, the presentation chain, bar items and named segues.
//
// Appearance calls follow what is on screen: a controller appears when its view enters the
// visible hierarchy of a window (the window's root, a presented controller, the top of a
// navigation stack, a child of an appearing container) and disappears when it leaves it. The
// will… calls run at once; the did… calls and the completion blocks of a transition run
// together in one block on the main queue, after the change (drain the main queue in tests).
// Orders:
//   present:  presenter.viewWillDisappear (full-screen styles only), presented.viewWillAppear,
//             presented.viewDidAppear, presenter.viewDidDisappear, completion
//   dismiss:  presented.viewWillDisappear, presenter.viewWillAppear (full-screen styles only),
//             presenter.viewDidAppear, presented.viewDidDisappear, completion
// (navigation pushes and pops: see UINavigationController.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIView.h"

class UIViewController;
class UINavigationController;
class UIPopoverPresentationController;
class UIStoryboardSegue;
using UIViewControllerPtr = std::shared_ptr<UIViewController>;

enum UIModalPresentationStyle : int {
  UIModalPresentationFullScreen = 0,
  UIModalPresentationPageSheet = 1,
  UIModalPresentationFormSheet = 2,
  UIModalPresentationCurrentContext = 3,
  UIModalPresentationCustom = 4,
  UIModalPresentationOverFullScreen = 5,
  UIModalPresentationOverCurrentContext = 6,
  UIModalPresentationPopover = 7,
  UIModalPresentationNone = -1,
  UIModalPresentationAutomatic = -2,
};

enum UIModalTransitionStyle : int {
  UIModalTransitionStyleCoverVertical = 0,
  UIModalTransitionStyleFlipHorizontal = 1,
  UIModalTransitionStyleCrossDissolve = 2,
  UIModalTransitionStylePartialCurl = 3,
};

enum UIInterfaceOrientation : int {
  UIInterfaceOrientationUnknown = 0,
  UIInterfaceOrientationPortrait = 1,
  UIInterfaceOrientationPortraitUpsideDown = 2,
  UIInterfaceOrientationLandscapeLeft = 4,
  UIInterfaceOrientationLandscapeRight = 3,
};

enum UIInterfaceOrientationMask : unsigned {
  UIInterfaceOrientationMaskPortrait = 1 << UIInterfaceOrientationPortrait,
  UIInterfaceOrientationMaskLandscapeLeft = 1 << UIInterfaceOrientationLandscapeLeft,
  UIInterfaceOrientationMaskLandscapeRight = 1 << UIInterfaceOrientationLandscapeRight,
  UIInterfaceOrientationMaskPortraitUpsideDown = 1 << UIInterfaceOrientationPortraitUpsideDown,
  UIInterfaceOrientationMaskLandscape = (1 << 3) | (1 << 4),
  UIInterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
  UIInterfaceOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

enum UIStatusBarStyle : int {
  UIStatusBarStyleDefault = 0,
  UIStatusBarStyleLightContent = 1,
  UIStatusBarStyleDarkContent = 3,
};

enum UIRectEdge : unsigned {
  UIRectEdgeNone = 0,
  UIRectEdgeTop = 1 << 0,
  UIRectEdgeLeft = 1 << 1,
  UIRectEdgeBottom = 1 << 2,
  UIRectEdgeRight = 1 << 3,
  UIRectEdgeAll = 15,
};

// What viewWillTransitionToSizeWithTransitionCoordinator receives: the animations alongside
// the size change run at once, the completions on the main queue afterwards.
class UIViewControllerTransitionCoordinator {
 public:
  virtual ~UIViewControllerTransitionCoordinator() = default;
  virtual bool animateAlongsideTransitionCompletion(std::function<void()> animation, std::function<void()> completion) = 0;
  virtual double transitionDuration() const = 0;
};

class UIViewController : public UIResponder {
 public:
  UIViewController();
  ~UIViewController() override;

  // --- The view. Reading view() loads it: loadView(), then viewDidLoad().
  UIView* view();
  UIViewPtr viewPtr();
  UIViewPtr viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(UIViewPtr view);
  void loadViewIfNeeded() { (void)view(); }
  // Makes the view; the default is a plain view the size of the main screen. An override must
  // call setView.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void didReceiveMemoryWarning() {}
  // Called when the window changes size (UIWindow::setFrame / a simulated rotation); the base
  // forwards to the children.
  virtual void viewWillTransitionToSizeWithTransitionCoordinator(CGSize size,
                                                                 UIViewControllerTransitionCoordinator& coordinator);
  // True between will-appear and did-disappear.
  bool isVisible() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }

  // --- Titles and bar items.
  const std::optional<std::string>& title() const { return title_; }
  // Also the navigation item's title.
  virtual void setTitle(std::optional<std::string> title);
  UINavigationItem& navigationItem();
  UINavigationItemPtr navigationItemPtr();
  const std::vector<UIBarButtonItemPtr>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<UIBarButtonItemPtr> items);
  void setToolbarItemsAnimated(std::vector<UIBarButtonItemPtr> items, bool animated) {
    (void)animated;
    setToolbarItems(std::move(items));
  }
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool v) { hidesBottomBarWhenPushed_ = v; }
  // The editing state and the standard Edit/Done item that toggles it.
  bool isEditing() const { return editing_; }
  virtual void setEditingAnimated(bool editing, bool animated);
  void setEditing(bool editing) { setEditingAnimated(editing, false); }
  UIBarButtonItemPtr editButtonItem();
  UIRectEdge edgesForExtendedLayout() const { return edgesForExtendedLayout_; }
  void setEdgesForExtendedLayout(UIRectEdge e) { edgesForExtendedLayout_ = e; }
  bool extendedLayoutIncludesOpaqueBars() const { return extendedLayoutIncludesOpaqueBars_; }
  void setExtendedLayoutIncludesOpaqueBars(bool v) { extendedLayoutIncludesOpaqueBars_ = v; }
  CGSize preferredContentSize() const { return preferredContentSize_; }
  void setPreferredContentSize(CGSize s) { preferredContentSize_ = s; }

  // --- Status bar and orientations.
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyleDefault; }
  // The child that decides the status bar instead of this controller (nullptr: this one).
  virtual UIViewController* childViewControllerForStatusBarHidden() const { return nullptr; }
  virtual UIViewController* childViewControllerForStatusBarStyle() const { return nullptr; }
  void setNeedsStatusBarAppearanceUpdate() {}
  virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const;
  virtual bool shouldAutorotate() const { return true; }
  virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const {
    return UIInterfaceOrientationPortrait;
  }

  // --- Containment.
  UIViewController* parentViewController() const { return parent_; }
  const std::vector<UIViewControllerPtr>& childViewControllers() const { return children_; }
  // Adds `child` (removing it from an old parent) and calls child.willMoveToParentViewController(this).
  // The caller adds the child's view and then calls child.didMoveToParentViewController(this).
  void addChildViewController(const UIViewControllerPtr& child);
  // Removes the controller from its parent and calls didMoveToParentViewController(nullptr); the
  // caller first calls willMoveToParentViewController(nullptr) and removes the view.
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(UIViewController* parent) { (void)parent; }
  virtual void didMoveToParentViewController(UIViewController* parent) { (void)parent; }
  // Whether appearance calls reach the children automatically (containers that drive them
  // themselves answer false).
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
  // Drives the appearance calls of a child by hand (for containers).
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();

  // The navigation controller holding this controller (itself or an ancestor's), or nullptr.
  UINavigationController* navigationController() const;

  // --- Presentation.
  // Presents `controller` modally. The presenting controller is the root of this controller's
  // parent chain. Refused with a warning (nothing happens, completion not called, as on the
  // platform) when that controller is not on screen in a window, already presents one, or is in
  // a transition. Action sheets on an iPad need a popover source (else refused with an error).
  void presentViewControllerAnimatedCompletion(const UIViewControllerPtr& controller, bool animated,
                                               std::function<void()> completion);
  // Dismisses the controller presented by this one (with everything it presents), or, when this
  // one presents nothing, this controller from its presenter. Completion on the main queue;
  // without anything to dismiss the completion still runs.
  void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion);
  // The controller presented by this one or by the root of its parent chain.
  UIViewControllerPtr presentedViewController() const;
  // The controller that presented this one (or this one's parent chain root).
  UIViewControllerPtr presentingViewController() const;
  UIModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(UIModalPresentationStyle s) { modalPresentationStyle_ = s; }
  UIModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(UIModalTransitionStyle s) { modalTransitionStyle_ = s; }
  bool isModalInPresentation() const { return modalInPresentation_; }
  void setModalInPresentation(bool v) { modalInPresentation_ = v; }
  bool definesPresentationContext() const { return definesPresentationContext_; }
  void setDefinesPresentationContext(bool v) { definesPresentationContext_ = v; }
  // The popover settings (made on first use); used when presented as a popover or action sheet.
  UIPopoverPresentationController* popoverPresentationController();
  // The style in force: automatic resolves to page sheet, and on phones the sheets to full
  // screen's look but not its lifecycle (the presenter stays on screen), as on the platform.
  UIModalPresentationStyle resolvedPresentationStyle() const;

  // --- Segues (no storyboards: a screen registers its segue identifiers with factories).
  using SegueFactory = std::function<UIViewControllerPtr()>;
  enum class SegueKind { Show, Present };
  void registerSegueWithIdentifier(const std::string& identifier, SegueFactory factory,
                                   SegueKind kind = SegueKind::Show);
  // Asks shouldPerformSegueWithIdentifierSender, makes the destination, calls prepareForSegueSender,
  // then shows it (push on the navigation controller, else present) or presents it. Returns
  // false (with an error log) for an unknown identifier.
  bool performSegueWithIdentifierSender(const std::string& identifier, NSObject* sender);
  virtual bool shouldPerformSegueWithIdentifierSender(const std::string& identifier, NSObject* sender) {
    (void)identifier, (void)sender;
    return true;
  }
  virtual void prepareForSegueSender(UIStoryboardSegue& segue, NSObject* sender) { (void)segue, (void)sender; }
  // Pushes on the navigation controller when there is one, else presents (animated).
  virtual void showViewControllerSender(const UIViewControllerPtr& controller, NSObject* sender);

  UIResponder* nextResponder() const override;

 protected:
  friend class UINavigationController;
  friend class UIWindow;
  friend class UIApplication;
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearanceState() const { return appearance_; }
  // Sends will-appear/-disappear (and to children that are forwarded); used by containers.
  void sendWillAppear(bool appearing, bool animated);
  void sendDidAppear(bool appeared, bool animated);
  // Children whose appearance follows this controller's (a navigation controller: its top).
  virtual std::vector<UIViewController*> appearanceChildren() const;
  void setMovingToParent(bool v) { movingToParent_ = v; }
  void setMovingFromParent(bool v) { movingFromParent_ = v; }
  // Whether the controller's view is on screen in a window.
  bool isInWindowHierarchy() const;

 private:
  friend class UIView;
  // Called by the root view when it enters or leaves a window: a child whose container is on
  // screen appears or disappears with its view.
  void rootViewDidChangeWindow(UIWindow* window);
  UIViewController* chainRoot() const;
  UIWindow* windowOfChain() const;
  void dismissPresented(bool animated, std::function<void()> completion);

  UIViewPtr view_;
  std::optional<std::string> title_;
  UINavigationItemPtr navigationItem_;
  std::vector<UIBarButtonItemPtr> toolbarItems_;
  bool hidesBottomBarWhenPushed_ = false;
  bool editing_ = false;
  UIBarButtonItemPtr editButtonItem_;
  UIRectEdge edgesForExtendedLayout_ = UIRectEdgeAll;
  bool extendedLayoutIncludesOpaqueBars_ = false;
  CGSize preferredContentSize_ = CGSizeZero;
  UIViewController* parent_ = nullptr;  // cleared by the parent
  std::vector<UIViewControllerPtr> children_;
  UIViewControllerPtr presented_;
  UIViewController* presenting_ = nullptr;  // cleared when dismissed or when the presenter dies
  UIModalPresentationStyle modalPresentationStyle_ = UIModalPresentationAutomatic;
  UIModalTransitionStyle modalTransitionStyle_ = UIModalTransitionStyleCoverVertical;
  bool modalInPresentation_ = false;
  bool definesPresentationContext_ = false;
  std::unique_ptr<UIPopoverPresentationController> popover_;
  std::map<std::string, std::pair<SegueFactory, SegueKind>> segues_;
  Appearance appearance_ = Appearance::Disappeared;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
  bool inTransition_ = false;
  std::weak_ptr<UIView> coveredSuperview_;  // where a full-screen presentation took our view from
  size_t coveredIndex_ = 0;
  bool presentedFullScreen_ = false;
};

// A segue being performed: its identifier, source and destination.
class UIStoryboardSegue {
 public:
  UIStoryboardSegue(std::string identifier, UIViewController* source, UIViewControllerPtr destination)
      : identifier_(std::move(identifier)), source_(source), destination_(std::move(destination)) {}
  const std::string& identifier() const { return identifier_; }
  UIViewController* sourceViewController() const { return source_; }
  UIViewControllerPtr destinationViewController() const { return destination_; }

 private:
  std::string identifier_;
  UIViewController* source_;
  UIViewControllerPtr destination_;
};
