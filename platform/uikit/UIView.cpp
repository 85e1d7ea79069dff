/*
 * Keeps the view tree and what hangs on it: geometry, layout, hit testing, first responder and
 * animation records. A parent owns its subviews through shared pointers, while the pointers back
 * up are raw and must be cleared whenever a link is cut. State for a whole tree, the first
 * responder above all, lives on its root, so moving a subtree has to move or end it. Size and tree
 * changes mark views as needing layout, and one queued pass per window then works from the top
 * down. Animation blocks run at once; only their parameters are recorded.
 */
#include "platform/uikit/UIView.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

UIView::UIView(CGRect frame) { setFrame(frame); }

// Subviews, recognisers, constraints, guides and the layer may be shared and outlive the view, so
// their raw pointers back to it are cleared here.
UIView::~UIView() {
  for (auto& v : subviews_) v->superview_ = nullptr;
  for (auto& g : gestureRecognizers_) g->view_ = nullptr;
  for (auto& c : constraints_) c->installedOn_ = nullptr;
  for (auto& g : layoutGuides_) g->owningView_ = nullptr;
  if (safeAreaGuide_) safeAreaGuide_->owningView_ = nullptr;
  if (marginsGuide_) marginsGuide_->owningView_ = nullptr;
  if (layer_) layer_->view_ = nullptr;
}

// --- Geometry -------------------------------------------------------------------------------

CGRect UIView::frame() const {
  // The frame is derived, not stored: the bounds' size is centred on zero, transformed, then moved
  // to the centre. A 100 by 50 view centred at (60, 45) has its frame at (10, 20); turned by 90
  // degrees, the box is 50 by 100 at (35, -5). The bounds' origin plays no part, so scrolling does
  // not move the frame.
  CGRect local = CGRectMake(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
  CGAffineTransform linear = transform_;
  linear.tx = linear.ty = 0;
  CGRect r = CGAffineTransformIsIdentity(linear) ? local : CGRectApplyAffineTransform(local, linear);
  r.origin.x += center_.x + transform_.tx;
  r.origin.y += center_.y + transform_.ty;
  return r;
}

void UIView::setFrame(CGRect frame) {
  frame = CGRectStandardize(frame);
  // The translation is taken off because frame() adds it back.
  center_ = {CGRectGetMidX(frame) - transform_.tx, CGRectGetMidY(frame) - transform_.ty};
  // Under a transform, even a plain shift, only the centre moves and the size stays; use setBounds
  // to resize such a view.
  if (CGAffineTransformIsIdentity(transform_)) {
    CGRect b = bounds_;
    b.size = frame.size;
    setBounds(b);
  }
}

namespace {
// Shares a size change among the flexible parts of one axis, in proportion to their sizes.
void resizeAxis(double& origin, double& length, double oldSuper, double delta, bool flexLead, bool flexSize,
                bool flexTrail) {
  // With a superview of 100 growing by 20, origin 20 and length 40 leave a trailing part of 40. If
  // size and trailing margin are flexible, they total 80, so the size gains 20 * 40 / 80 = 10 and
  // the trailing margin the other 10.
  double lead = origin, size = length, trail = oldSuper - origin - length;
  double total = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
  int count = int(flexLead) + int(flexSize) + int(flexTrail);
  if (count == 0) return;
  auto share = [&](bool flex, double part) {
    if (!flex) return 0.0;
    // When the flexible parts add up to nothing there is no proportion to follow, so they share
    // equally.
    return total > 0 ? delta * part / total : delta / count;
  };
  double dLead = share(flexLead, lead), dSize = share(flexSize, size);
  origin += dLead;
  // A shrinking superview can take more than the view has; the length stops at zero. The trailing
  // share needs no storing, being whatever is left.
  length = std::max(0.0, length + dSize);
}
}  // namespace

void UIView::setBounds(CGRect bounds) {
  CGSize oldSize = bounds_.size;
  bounds_ = bounds;
  // A change of origin alone, as in scrolling, resizes no subview and asks for no layout.
  if (oldSize == bounds.size) return;
  // Subviews follow their autoresizing masks.
  double dw = bounds.size.width - oldSize.width, dh = bounds.size.height - oldSize.height;
  // Works on a copy because setFrame reaches overridable hooks that may add or remove subviews.
  for (auto& v : std::vector<UIViewPtr>(subviews_)) {
    auto m = v->autoresizingMask_;
    // Views that have turned off mask translation keep their frame here.
    if (m == UIViewAutoresizingNone || !v->translatesAutoresizing_) continue;
    CGRect f = v->frame();
    resizeAxis(f.origin.x, f.size.width, oldSize.width, dw, m & UIViewAutoresizingFlexibleLeftMargin,
               m & UIViewAutoresizingFlexibleWidth, m & UIViewAutoresizingFlexibleRightMargin);
    resizeAxis(f.origin.y, f.size.height, oldSize.height, dh, m & UIViewAutoresizingFlexibleTopMargin,
               m & UIViewAutoresizingFlexibleHeight, m & UIViewAutoresizingFlexibleBottomMargin);
    v->setFrame(f);
  }
  setNeedsLayout();
  // Called last, so the hook sees the new bounds and the subviews already resized.
  boundsSizeDidChange(oldSize);
}

void UIView::setCenter(CGPoint center) { center_ = center; }

void UIView::setTransform(CGAffineTransform t) { transform_ = t; }

// --- Look -----------------------------------------------------------------------------------

void UIView::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  // Ends editing anywhere inside this view by force, so a hidden field does not keep first
  // responder status.
  if (hidden) endEditing(true);
  hidden_ = hidden;
}

// NaN is handled apart because clamp would let it through: its comparisons with NaN are all false.
void UIView::setAlpha(double alpha) { alpha_ = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 1.0); }

void UIView::setBackgroundColor(std::optional<UIColor> color) { backgroundColor_ = color; }

// The nearest colour set on this view or an ancestor wins; system blue is the fallback at the top.
UIColor UIView::tintColor() const {
  for (const UIView* v = this; v; v = v->superview_)
    if (v->tintColor_) return *v->tintColor_;
  return UIColor_System::systemBlueColor();
}

void UIView::setTintColor(std::optional<UIColor> color) {
  tintColor_ = color;
  notifyTintChange();
}

void UIView::notifyTintChange() {
  tintColorDidChange();
  // A subview with its own colour shields itself and everything below it, since their effective
  // tint has not changed.
  for (auto& v : std::vector<UIViewPtr>(subviews_))
    if (!v->tintColor_) v->notifyTintChange();
}

// The layer is made on first use, so views that never need one carry none. It points back to the
// view with a raw pointer, which the destructor clears.
CALayerPtr UIView::layer() const {
  if (!layer_) {
    layer_ = makeBackingLayer();
    if (!layer_) layer_ = CALayer::layer();
    layer_->view_ = const_cast<UIView*>(this);
  }
  return layer_;
}

// --- The view tree --------------------------------------------------------------------------

UIViewPtr UIView::superview() const {
  if (!superview_) return nullptr;
  return superview_->sharedAs<UIView>();
}

UIView* UIView::treeRoot() const {
  const UIView* v = this;
  while (v->superview_) v = v->superview_;
  return const_cast<UIView*>(v);
}

// A view is in a window exactly when the root of its tree is one; a window therefore returns
// itself.
UIWindow* UIView::window() const { return dynamic_cast<UIWindow*>(treeRoot()); }

bool UIView::isDescendantOfView(const UIView* view) const {
  if (!view) return false;
  for (const UIView* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

void UIView::addSubview(const UIViewPtr& view) { insertSubviewAt(view, subviews_.size()); }

void UIView::insertSubviewAtIndex(const UIViewPtr& view, size_t index) { insertSubviewAt(view, index); }

void UIView::insertSubviewAboveSubview(const UIViewPtr& view, const UIView* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
  // An unknown sibling puts the view in front of all others.
  size_t index = it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1;
  if (view && view->superview_ == this) {
    auto own = std::find(subviews_.begin(), subviews_.end(), view);
    // insertSubviewAt removes the view before placing it, which shifts later positions down by
    // one. In [A, B, C], moving A above B gives index 2, corrected to 1, and the result is [B, A,
    // C].
    if (size_t(own - subviews_.begin()) < index) --index;
  }
  insertSubviewAt(view, index);
}

void UIView::insertSubviewBelowSubview(const UIViewPtr& view, const UIView* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
  // Here an unknown sibling puts the view behind all others.
  size_t index = it == subviews_.end() ? 0 : size_t(it - subviews_.begin());
  if (view && view->superview_ == this) {
    auto own = std::find(subviews_.begin(), subviews_.end(), view);
    if (size_t(own - subviews_.begin()) < index) --index;
  }
  insertSubviewAt(view, index);
}

void UIView::insertSubviewAt(const UIViewPtr& view, size_t index) {
  if (!view) return;
  // Refuses a cycle, which would make the walks up to the root endless and let views own each
  // other.
  if (view.get() == this || isDescendantOfView(view.get())) {
    SK_LOG_ERROR("a view cannot be added to itself or to one of its own subviews");
    return;
  }
  // The argument may refer to an element of a subviews vector that is erased below, so a separate
  // reference is kept.
  UIViewPtr keep = view;
  if (keep->superview_ == this) {
    // Only a reorder.
    subviews_.erase(std::find(subviews_.begin(), subviews_.end(), keep));
    subviews_.insert(subviews_.begin() + long(std::min(index, subviews_.size())), keep);
    return;
  }
  // Both windows are read before any link changes, because window() walks the superview chain.
  UIWindow* oldWindow = keep->window();
  UIWindow* newWindow = window();
  // A first responder recorded in the moving tree goes with it when the new tree has none.
  UIView* movingResponder = keep->firstResponderAlive_.expired() ? nullptr : keep->firstResponder_;
  if (keep->superview_) {
    // Leaving the old tree: a first responder inside gives up its status.
    keep->detachFromSuperview(true);
    // Detaching has already made a responder inside resign, so there is nothing to carry over.
    movingResponder = nullptr;
  }
  keep->willMoveToSuperview(this);
  if (oldWindow != newWindow) keep->notifyWindowChange(oldWindow, newWindow);
  // The index is clamped only now, as the callbacks above may have changed the list.
  subviews_.insert(subviews_.begin() + long(std::min(index, subviews_.size())), keep);
  keep->superview_ = this;
  if (movingResponder) {
    keep->firstResponder_ = nullptr;
    keep->firstResponderAlive_.reset();
    UIView* root = treeRoot();
    // A tree has one first responder. The arriving one is adopted if the place is free; otherwise
    // it is made to resign, so that it ends its own editing too.
    if (root->firstResponderAlive_.expired()) {
      root->firstResponder_ = movingResponder;
      root->firstResponderAlive_ = movingResponder->weakTarget();
    } else {
      movingResponder->forceResignFirstResponder();
    }
  }
  // The calls for a finished move come after the links are in place, so overrides can use
  // superview() and window().
  if (oldWindow != newWindow) keep->finishWindowChange(newWindow);
  keep->didMoveToSuperview();
  didAddSubview(keep.get());
  keep->setNeedsLayout();
}

void UIView::finishWindowChange(UIWindow* newWindow) {
  std::vector<UIView*> stack{this};
  std::vector<UIViewController*> controllers;
  while (!stack.empty()) {
    UIView* v = stack.back();
    stack.pop_back();
    v->didMoveToWindow();
    if (v->viewController_) controllers.push_back(v->viewController_);
    for (auto& s : v->subviews_) stack.push_back(s.get());
  }
  // Controllers are told only after every view of the subtree has had didMoveToWindow.
  for (auto* vc : controllers) vc->rootViewDidChangeWindow(newWindow);
}

void UIView::notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow) {
  (void)oldWindow;
  willMoveToWindow(newWindow);
  // Parents hear before their children, and the copy lets an override change its subviews
  // meanwhile.
  for (auto& s : std::vector<UIViewPtr>(subviews_)) s->notifyWindowChange(oldWindow, newWindow);
}

void UIView::detachFromSuperview(bool notify) {
  UIView* parent = superview_;
  if (!parent) return;
  UIViewPtr keep = sharedAs<UIView>();  // may be null while constructing; the parent still owns it
  UIView* root = treeRoot();
  // The responder must resign while still linked: the record lives on the old root, which it could
  // no longer find afterwards.
  if (!root->firstResponderAlive_.expired() && root->firstResponder_ &&
      root->firstResponder_->isDescendantOfView(this)) {
    root->firstResponder_->forceResignFirstResponder();
  }
  UIWindow* oldWindow = window();
  if (notify) {
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWindowChange(oldWindow, nullptr);
  }
  // Looked up after the callbacks, which may have reordered the parent's list or already removed
  // this view.
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(), [&](auto& v) { return v.get() == this; });
  UIViewPtr holder = it != parent->subviews_.end() ? *it : nullptr;  // keeps this alive to the end
  if (it != parent->subviews_.end()) parent->subviews_.erase(it);
  superview_ = nullptr;
  if (notify) {
    if (oldWindow) finishWindowChange(nullptr);
    didMoveToSuperview();
  }
}

void UIView::removeFromSuperview() {
  if (!superview_) return;
  UIViewPtr keep;
  for (auto& v : superview_->subviews_)
    if (v.get() == this) keep = v;
  // The reference taken from the parent's list keeps the view alive until the detaching is done.
  detachFromSuperview(true);
}

void UIView::bringSubviewToFront(const UIView* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // The list may hold the only reference, so a copy is needed before erasing. Reordering sends no
  // callbacks and asks for no layout.
  UIViewPtr keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
}

void UIView::sendSubviewToBack(const UIView* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  UIViewPtr keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
}

void UIView::exchangeSubviewAtIndexWithSubviewAtIndex(size_t a, size_t b) {
  // An index out of range leaves the order as it was.
  if (a < subviews_.size() && b < subviews_.size()) std::swap(subviews_[a], subviews_[b]);
}

// Searches depth first, this view before its subviews and those from back to front, so with
// duplicate tags the first one met wins.
UIView* UIView::viewWithTag(long tag) {
  if (tag_ == tag) return this;
  for (auto& v : subviews_)
    if (auto found = v->viewWithTag(tag)) return found;
  return nullptr;
}

// --- Coordinates ----------------------------------------------------------------------------

CGPoint UIView::pointToSuperview(CGPoint p) const {
  // The point is taken relative to the middle of the bounds, transformed, then placed around the
  // centre. With bounds at (0, 100) of 200 by 100 and centre (150, 80), the point (10, 120)
  // becomes (-90, -30) and ends at (60, 50).
  CGPoint rel{p.x - (bounds_.origin.x + bounds_.size.width / 2), p.y - (bounds_.origin.y + bounds_.size.height / 2)};
  CGPoint t = CGPointApplyAffineTransform(rel, transform_);
  return {t.x + center_.x, t.y + center_.y};
}

CGPoint UIView::pointFromSuperview(CGPoint p) const {
  // Undoes pointToSuperview step by step in reverse order.
  CGPoint rel{p.x - center_.x, p.y - center_.y};
  CGPoint t = CGPointApplyAffineTransform(rel, CGAffineTransformInvert(transform_));
  return {t.x + bounds_.origin.x + bounds_.size.width / 2, t.y + bounds_.origin.y + bounds_.size.height / 2};
}

// Goes up to the root, then down to the target, so both views must be in the same tree for the
// result to mean anything. A null view asks for the root's coordinates.
CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
  CGPoint p = point;
  // Up to the root (a window's own coordinates are its bounds').
  for (const UIView* v = this; v->superview_; v = v->superview_) p = v->pointToSuperview(p);
  if (!view) return p;
  std::vector<const UIView*> chain;
  for (const UIView* v = view; v->superview_; v = v->superview_) chain.push_back(v);
  // The chain was gathered from the target upwards, so it is walked backwards to go down from the
  // root.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
  return p;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
  if (view) return view->convertPointToView(point, this);
  CGPoint p = point;
  std::vector<const UIView*> chain;
  // With a null view the point is already in the root's coordinates, so only the way down remains.
  for (const UIView* v = this; v->superview_; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
  return p;
}

namespace {
CGRect boundingBox(const CGPoint (&pts)[4]) {
  double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
  for (auto& p : pts) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}
}  // namespace

CGRect UIView::convertRectToView(CGRect r, const UIView* view) const {
  r = CGRectStandardize(r);
  // All four corners are converted because a transform can turn the rectangle. The result is the
  // upright box around them: a 10 by 10 square turned by 45 degrees gives one about 14.1 wide.
  CGPoint pts[4] = {convertPointToView(r.origin, view),
                    convertPointToView({CGRectGetMaxX(r), r.origin.y}, view),
                    convertPointToView({CGRectGetMaxX(r), CGRectGetMaxY(r)}, view),
                    convertPointToView({r.origin.x, CGRectGetMaxY(r)}, view)};
  return boundingBox(pts);
}

CGRect UIView::convertRectFromView(CGRect r, const UIView* view) const {
  r = CGRectStandardize(r);
  CGPoint pts[4] = {convertPointFromView(r.origin, view),
                    convertPointFromView({CGRectGetMaxX(r), r.origin.y}, view),
                    convertPointFromView({CGRectGetMaxX(r), CGRectGetMaxY(r)}, view),
                    convertPointFromView({r.origin.x, CGRectGetMaxY(r)}, view)};
  return boundingBox(pts);
}

// --- Layout ---------------------------------------------------------------------------------

void UIView::setNeedsLayout() {
  // Outside a window only the flag is kept; adding the view to one later queues the pass.
  needsLayout_ = true;
  scheduleLayoutPass();
}

void UIView::scheduleLayoutPass() {
  UIWindow* w = window();
  // One pass serves every request made before it runs, so marking a hundred views queues a single
  // block.
  if (!w || w->layoutPassQueued_) return;
  // The block holds the window weakly, so a waiting pass does not prolong its life.
  auto weakWindow = std::weak_ptr<UIView>(w->sharedAs<UIView>());
  if (weakWindow.expired()) return;
  w->layoutPassQueued_ = true;
  DispatchQueue::main()->async([weakWindow] {
    if (auto win = weakWindow.lock()) {
      // Reset before the layout, so that views marked again during it can queue a further pass.
      win->layoutPassQueued_ = false;
      win->layoutSubtreeIfNeeded();
    }
  });
}

void UIView::layoutIfNeeded() { layoutSubtreeIfNeeded(); }

void UIView::layoutSubtreeIfNeeded() {
  if (needsLayout_) {
    // Cleared first, so a setNeedsLayout made inside layoutSubviews stays recorded instead of
    // being wiped.
    needsLayout_ = false;
    UIViewController* vc = viewController_;
    if (vc) vc->viewWillLayoutSubviews();
    layoutSubviews();
    // The controller is read again, since layoutSubviews may have detached it.
    if (viewController_) viewController_->viewDidLayoutSubviews();
  }
  // Subviews come after their parent, which may just have resized them, and are visited even when
  // this view itself needed no layout.
  for (auto& v : std::vector<UIViewPtr>(subviews_)) v->layoutSubtreeIfNeeded();
}

CGSize UIView::sizeThatFits(CGSize size) const {
  (void)size;
  return bounds_.size;
}

void UIView::sizeToFit() {
  CGSize s = sizeThatFits(bounds_.size);
  CGRect f = frame();
  // Without a transform the top left corner stays put. With one, setFrame would not change the
  // size, so the bounds are set and the view grows about its centre.
  if (CGAffineTransformIsIdentity(transform_)) setFrame({f.origin, s});
  else setBounds({bounds_.origin, s});
}

void UIView::setNeedsDisplay() {
  needsDisplay_ = true;
  if (layer_) layer_->setNeedsDisplay();
}

UIEdgeInsets UIView::safeAreaInsets() const {
  UIWindow* w = window();
  if (!w) return UIEdgeInsetsZero;
  UIEdgeInsets wi = w->windowSafeAreaInsets();
  if (w == this) return wi;
  CGRect safe = UIEdgeInsetsInsetRect(w->bounds(), wi);
  // A null target gives window coordinates, so transforms and scrolling on the way up are taken
  // into account.
  CGRect mine = convertRectToView(bounds_, nullptr);
  UIEdgeInsets r;
  // Each inset is the part of this view covered from that side, between zero and the view's own
  // extent. With a safe area starting at 50, a view at 20 gets a top inset of 30 and one at 60
  // gets 0.
  r.top = std::clamp(CGRectGetMinY(safe) - CGRectGetMinY(mine), 0.0, mine.size.height);
  r.left = std::clamp(CGRectGetMinX(safe) - CGRectGetMinX(mine), 0.0, mine.size.width);
  r.bottom = std::clamp(CGRectGetMaxY(mine) - CGRectGetMaxY(safe), 0.0, mine.size.height);
  r.right = std::clamp(CGRectGetMaxX(mine) - CGRectGetMaxX(safe), 0.0, mine.size.width);
  return r;
}

// --- Constraints ----------------------------------------------------------------------------

void UIView::addConstraints(const std::vector<NSLayoutConstraintPtr>& cs) {
  for (auto& c : cs) addConstraint(c);
}

void UIView::removeConstraints(const std::vector<NSLayoutConstraintPtr>& cs) {
  for (auto& c : cs) removeConstraint(c);
}

// Searches the whole subtree because a constraint may be installed on a view other than those it
// names. Items are matched by identity, on either side.
std::vector<NSLayoutConstraintPtr> UIView::constraintsInSubtreeReferring(const NSObject* item) const {
  std::vector<NSLayoutConstraintPtr> found;
  std::vector<const UIView*> stack{this};
  while (!stack.empty()) {
    const UIView* v = stack.back();
    stack.pop_back();
    for (auto& c : v->constraints_)
      if (c->firstItem() == item || c->secondItem() == item) found.push_back(c);
    for (auto& s : v->subviews_) stack.push_back(s.get());
  }
  return found;
}

UILayoutGuide& UIView::safeAreaLayoutGuide() const {
  // Made on first request and then kept, so constraints built at different times refer to the same
  // guide.
  if (!safeAreaGuide_) {
    safeAreaGuide_ = std::make_shared<UILayoutGuide>(UILayoutGuide::Kind::SafeArea);
    safeAreaGuide_->owningView_ = const_cast<UIView*>(this);
    safeAreaGuide_->setIdentifier("UIViewSafeAreaLayoutGuide");
  }
  return *safeAreaGuide_;
}

UILayoutGuide& UIView::layoutMarginsGuide() const {
  if (!marginsGuide_) {
    marginsGuide_ = std::make_shared<UILayoutGuide>(UILayoutGuide::Kind::Margins);
    marginsGuide_->owningView_ = const_cast<UIView*>(this);
    marginsGuide_->setIdentifier("UIViewLayoutMarginsGuide");
  }
  return *marginsGuide_;
}

void UIView::addLayoutGuide(const UILayoutGuidePtr& guide) {
  if (!guide || guide->owningView_ == this) return;
  // A guide belongs to one view at a time, so the former owner gives it up first.
  if (guide->owningView_) guide->owningView_->removeLayoutGuide(guide.get());
  guide->owningView_ = this;
  layoutGuides_.push_back(guide);
}

void UIView::removeLayoutGuide(const UILayoutGuide* guide) {
  auto it = std::find_if(layoutGuides_.begin(), layoutGuides_.end(), [&](auto& g) { return g.get() == guide; });
  if (it == layoutGuides_.end()) return;
  (*it)->owningView_ = nullptr;
  layoutGuides_.erase(it);
}

// --- Hit testing ----------------------------------------------------------------------------

bool UIView::pointInside(CGPoint point) const { return CGRectContainsPoint(bounds_, point); }

UIView* UIView::hitTest(CGPoint point) {
  // A view that is hidden, almost transparent or not interactive also shuts out everything inside
  // it.
  if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_) return nullptr;
  if (!pointInside(point)) return nullptr;
  // Goes from front to back, as later subviews lie on top. Parts of a subview outside this view's
  // bounds are not hit, because pointInside was tested first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    UIView* v = it->get();
    if (auto hit = v->hitTest(v->pointFromSuperview(point))) return hit;
  }
  return this;
}

// --- First responder ------------------------------------------------------------------------

UIView* UIView::currentFirstResponder() const {
  UIView* root = treeRoot();
  // The root's pointer is raw; the weak reference beside it tells whether the responder still
  // exists, so it is checked before the pointer is used.
  return root->firstResponderAlive_.expired() ? nullptr : root->firstResponder_;
}

bool UIView::isFirstResponder() const { return currentFirstResponder() == this; }

bool UIView::takeFirstResponder() {
  UIView* root = treeRoot();
  UIView* current = currentFirstResponder();
  if (current == this) return true;
  // The present responder may refuse, and then it keeps its place.
  if (current && !current->resignFirstResponder()) return false;
  root->firstResponder_ = this;
  root->firstResponderAlive_ = weakTarget();
  return true;
}

void UIView::releaseFirstResponder() {
  UIView* root = treeRoot();
  // Only the holder can clear the record, so a late release does not oust another view.
  if (root->firstResponder_ == this) {
    root->firstResponder_ = nullptr;
    root->firstResponderAlive_.reset();
  }
}

bool UIView::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  return takeFirstResponder();
}

bool UIView::resignFirstResponder() {
  releaseFirstResponder();
  return true;
}

void UIView::forceResignFirstResponder() { releaseFirstResponder(); }

UIResponder* UIView::nextResponder() const {
  // A controller's root view passes to the controller before the superview, which puts the
  // controller into the responder chain.
  if (viewController_) return viewController_;
  return superview_;
}

bool UIView::endEditing(bool force) {
  UIView* fr = currentFirstResponder();
  if (!fr || !fr->isDescendantOfView(this)) return false;
  if (force) {
    // The forced way skips the responder's right to refuse; the other way returns its answer.
    fr->forceResignFirstResponder();
    return true;
  }
  return fr->resignFirstResponder();
}

// --- Gesture recognisers --------------------------------------------------------------------

void UIView::addGestureRecognizer(const UIGestureRecognizerPtr& recognizer) {
  if (!recognizer || recognizer->view_ == this) return;
  // Removing the recogniser from its old view may destroy the very pointer the argument refers to,
  // so a copy is kept. A recogniser is on one view at a time.
  UIGestureRecognizerPtr keep = recognizer;
  if (keep->view_) keep->view_->removeGestureRecognizer(keep.get());
  keep->view_ = this;
  gestureRecognizers_.push_back(keep);
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
  auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                         [&](auto& g) { return g.get() == recognizer; });
  if (it == gestureRecognizers_.end()) return;
  (*it)->view_ = nullptr;
  gestureRecognizers_.erase(it);
}

// --- Animations -----------------------------------------------------------------------------

namespace {
struct AnimationState {
  std::mutex mutex;  // guards log
  std::vector<UIViewAnimationRecord> log;
  bool enabled = true;  // main thread
  int blockDepth = 0;   // main thread
};
AnimationState& animationState() {
  static AnimationState s;
  return s;
}

void runAnimation(UIViewAnimationRecord record, const std::function<void()>& animations,
                  std::function<void(bool)> completion) {
  auto& s = animationState();
  // Read once, so the depth is raised and lowered in pairs even if the block switches animations
  // on or off.
  bool animate = s.enabled;
  if (animate) UIView::appendToAnimationLog(record);
  if (animations) {
    if (animate) ++s.blockDepth;
    // The block runs before this call returns, so the final values are in place at once whatever
    // the duration or delay.
    animations();
    if (animate) --s.blockDepth;
  }
  // The completion is queued on the main queue, so it never runs inside the caller. It does not
  // wait for the duration and receives true, even when animations are off.
  if (completion) DispatchQueue::main()->async([completion = std::move(completion)] { completion(true); });
}
}  // namespace

void UIView::animateWithDurationAnimations(double duration, const std::function<void()>& animations) {
  animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, UIViewAnimationOptionNone, animations, nullptr);
}

void UIView::animateWithDurationAnimationsCompletion(double duration, const std::function<void()>& animations,
                                                     std::function<void(bool)> completion) {
  animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, UIViewAnimationOptionNone, animations,
                                                      std::move(completion));
}

void UIView::animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                 UIViewAnimationOptions options,
                                                                 const std::function<void()>& animations,
                                                                 std::function<void(bool)> completion) {
  UIViewAnimationRecord r;
  r.kind = UIViewAnimationRecord::Kind::Block;
  r.duration = duration;
  r.delay = delay;
  r.options = options;
  runAnimation(r, animations, std::move(completion));
}

void UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
    double duration, double delay, double dampingRatio, double velocity, UIViewAnimationOptions options,
    const std::function<void()>& animations, std::function<void(bool)> completion) {
  UIViewAnimationRecord r;
  r.kind = UIViewAnimationRecord::Kind::Spring;
  r.duration = duration;
  r.delay = delay;
  r.options = options;
  r.dampingRatio = dampingRatio;
  r.initialVelocity = velocity;
  runAnimation(r, animations, std::move(completion));
}

void UIView::transitionWithViewDurationOptionsAnimationsCompletion(const UIViewPtr& view, double duration,
                                                                   UIViewAnimationOptions options,
                                                                   const std::function<void()>& animations,
                                                                   std::function<void(bool)> completion) {
  UIViewAnimationRecord r;
  r.kind = UIViewAnimationRecord::Kind::Transition;
  r.duration = duration;
  r.options = options;
  // The record names the view by a bare pointer and does not keep it alive, so it serves for
  // comparing only.
  r.object = view.get();
  runAnimation(r, animations, std::move(completion));
}

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
  auto& s = animationState();
  bool was = s.enabled;
  s.enabled = false;
  if (actions) actions();
  // Restores the earlier value rather than true, so nested calls and a prior
  // setAnimationsEnabled(false) stay in force.
  s.enabled = was;
}

bool UIView::areAnimationsEnabled() { return animationState().enabled; }
void UIView::setAnimationsEnabled(bool enabled) { animationState().enabled = enabled; }
bool UIView::isInAnimationBlock() { return animationState().blockDepth > 0; }

std::vector<UIViewAnimationRecord> UIView::animationLog() {
  auto& s = animationState();
  std::lock_guard lock(s.mutex);
  // Returns a copy made under the lock, so the caller can read it while other threads add records.
  return s.log;
}

void UIView::clearAnimationLog() {
  auto& s = animationState();
  std::lock_guard lock(s.mutex);
  s.log.clear();
}

void UIView::appendToAnimationLog(UIViewAnimationRecord record) {
  auto& s = animationState();
  std::lock_guard lock(s.mutex);
  s.log.push_back(std::move(record));
}
