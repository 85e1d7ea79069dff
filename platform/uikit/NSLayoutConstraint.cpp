/*
 * Records constraints and tracks which view holds each active one; it computes no positions from
 * them. Anchors check their axes and build constraints through one private factory, and setActive
 * then stores the constraint in the list of a host view. That list owns the constraint while it is
 * active, whereas the constraint refers to its items weakly and to its host by raw pointer. Layout
 * guides derive their rectangle from the owning view on demand.
 */
#include "platform/uikit/NSLayoutConstraint.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/Log.h"
#include "platform/uikit/NSLayoutAnchor.h"
#include "platform/uikit/UILayoutGuide.h"
#include "platform/uikit/UIView.h"

// A null view leaves the item empty. Otherwise the raw pointer is paired with a weak lifetime
// handle, and object() returns the pointer only until that handle expires.
NSLayoutItem::NSLayoutItem(const UIView* view) {
  if (!view) return;
  object_ = const_cast<UIView*>(view);
  alive_ = view->weakTarget();
}

NSLayoutItem::NSLayoutItem(const UILayoutGuide* guide) {
  if (!guide) return;
  object_ = const_cast<UILayoutGuide*>(guide);
  alive_ = guide->lifetime();
}

// A dynamic_cast of null yields null, so an empty or expired item and one of the other kind all
// give nullptr.
UIView* NSLayoutItem::view() const { return dynamic_cast<UIView*>(object()); }
UILayoutGuide* NSLayoutItem::layoutGuide() const { return dynamic_cast<UILayoutGuide*>(object()); }

NSLayoutConstraint::NSLayoutConstraint(NSLayoutItem firstItem, NSLayoutAttribute firstAttribute,
                                       NSLayoutRelation relation, NSLayoutItem secondItem,
                                       NSLayoutAttribute secondAttribute, CGFloat multiplier, CGFloat constant)
    : first_(std::move(firstItem)),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(std::move(secondItem)),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

NSLayoutConstraint::~NSLayoutConstraint() = default;

NSLayoutConstraintPtr NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
    NSLayoutItem view1, NSLayoutAttribute attr1, NSLayoutRelation relation, NSLayoutItem view2,
    NSLayoutAttribute attr2, CGFloat multiplier, CGFloat c) {
  return std::make_shared<NSLayoutConstraint>(std::move(view1), attr1, relation, std::move(view2), attr2, multiplier, c);
}

namespace {
// A guide stands for the view that owns it, since only views can hold constraints.
UIView* viewOf(const NSLayoutItem& item) {
  if (auto v = item.view()) return v;
  if (auto g = item.layoutGuide()) return g->owningView();
  return nullptr;
}
// Walks up from `a` until it meets `b` or an ancestor of `b`. For a label inside a card inside a
// root, and a button directly in that root, the walk passes label and card and returns the root.
// If one side is null, the other is returned as it is.
UIView* commonAncestor(UIView* a, UIView* b) {
  if (!a) return b;
  if (!b) return a;
  for (UIView* x = a; x; x = x->superviewRaw())
    if (b == x || b->isDescendantOfView(x)) return x;
  return nullptr;
}
}  // namespace

// Setting the current state again changes nothing, so a constraint is not listed twice. Activation
// needs an object owned by a shared_ptr, because shared_from_this() throws otherwise.
void NSLayoutConstraint::setActive(bool active) {
  if (active == isActive()) return;
  if (active) {
    UIView* a = viewOf(first_);
    UIView* b = viewOf(second_);
    UIView* host = commonAncestor(a, b);
    // Views in separate trees share no ancestor, so the first one becomes the host.
    if (!host) host = a ? a : b;
    if (!host) {
      SK_LOG_ERROR("a constraint without views cannot be activated");
      return;
    }
    // The host's list takes a strong reference, so an active constraint survives after its maker
    // lets go of it.
    host->constraints_.push_back(shared_from_this());
    installedOn_ = host;
  } else {
    UIView* host = installedOn_;
    installedOn_ = nullptr;
    // The host's list may hold the last reference; this copy keeps the object alive until the
    // erase has finished.
    auto keep = shared_from_this();
    auto& list = host->constraints_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  }
}

void NSLayoutConstraint::activateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
  for (auto& c : constraints)
    if (c) c->setActive(true);
}

// Null entries are skipped. Each deactivation erases from the host's own list, so the vector
// walked here must not be that list.
void NSLayoutConstraint::deactivateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
  for (auto& c : constraints)
    if (c) c->setActive(false);
}

namespace {
enum class Axis { X, Y, Dimension };
// Left and leading count as the same axis, as do width and height, so those may be combined. The
// default branch takes top, bottom, vertical centre and both baselines.
Axis axisOf(NSLayoutAttribute a) {
  switch (a) {
    case NSLayoutAttributeLeft:
    case NSLayoutAttributeRight:
    case NSLayoutAttributeLeading:
    case NSLayoutAttributeTrailing:
    case NSLayoutAttributeCenterX:
      return Axis::X;
    case NSLayoutAttributeWidth:
    case NSLayoutAttributeHeight:
      return Axis::Dimension;
    default:
      return Axis::Y;
  }
}
}  // namespace

// Builds "this = other × m + c", inactive. A height tied to a width with multiplier 0.5 and
// constant 10 asks for 110 when the width is 200.
NSLayoutConstraintPtr NSLayoutAnchor::make(NSLayoutRelation relation, const NSLayoutAnchor* other, CGFloat m,
                                           CGFloat c) const {
  if (other && axisOf(other->attribute_) != axisOf(attribute_)) {
    SK_LOG_ERROR("a constraint between anchors of different axes ({} and {})", int(attribute_), int(other->attribute_));
    std::abort();
  }
  // A position has no meaning without something to measure from, whereas a size can be a plain
  // number.
  if (!other && axisOf(attribute_) != Axis::Dimension) {
    SK_LOG_ERROR("a constant-only constraint needs a width or height anchor");
    std::abort();
  }
  // With no other anchor, the second side is an empty item and NSLayoutAttributeNotAnAttribute,
  // the form that marks a constant-only constraint.
  return std::make_shared<NSLayoutConstraint>(item_, attribute_, relation, other ? other->item_ : NSLayoutItem(),
                                              other ? other->attribute_ : NSLayoutAttributeNotAnAttribute, m, c);
}

NSLayoutConstraintPtr NSLayoutAnchor::constraintEqualToAnchor(const NSLayoutAnchor& a) const {
  return make(NSLayoutRelationEqual, &a, 1, 0);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintEqualToAnchorConstant(const NSLayoutAnchor& a, CGFloat c) const {
  return make(NSLayoutRelationEqual, &a, 1, c);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintGreaterThanOrEqualToAnchor(const NSLayoutAnchor& a) const {
  return make(NSLayoutRelationGreaterThanOrEqual, &a, 1, 0);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintGreaterThanOrEqualToAnchorConstant(const NSLayoutAnchor& a,
                                                                                   CGFloat c) const {
  return make(NSLayoutRelationGreaterThanOrEqual, &a, 1, c);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintLessThanOrEqualToAnchor(const NSLayoutAnchor& a) const {
  return make(NSLayoutRelationLessThanOrEqual, &a, 1, 0);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintLessThanOrEqualToAnchorConstant(const NSLayoutAnchor& a,
                                                                                CGFloat c) const {
  return make(NSLayoutRelationLessThanOrEqual, &a, 1, c);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintEqualToConstant(CGFloat c) const {
  return make(NSLayoutRelationEqual, nullptr, 1, c);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintGreaterThanOrEqualToConstant(CGFloat c) const {
  return make(NSLayoutRelationGreaterThanOrEqual, nullptr, 1, c);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintLessThanOrEqualToConstant(CGFloat c) const {
  return make(NSLayoutRelationLessThanOrEqual, nullptr, 1, c);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintEqualToAnchorMultiplier(const NSLayoutAnchor& a, CGFloat m) const {
  return make(NSLayoutRelationEqual, &a, m, 0);
}
NSLayoutConstraintPtr NSLayoutAnchor::constraintEqualToAnchorMultiplierConstant(const NSLayoutAnchor& a, CGFloat m,
                                                                                CGFloat c) const {
  return make(NSLayoutRelationEqual, &a, m, c);
}

// Expressed in the owning view's coordinates and computed afresh on each call. Bounds of 320 by
// 480 with a top safe area inset of 20 give (0, 20, 320, 460). A plain guide has no solver to
// place it, so it reports an empty rectangle, as does a guide without an owner.
CGRect UILayoutGuide::layoutFrame() const {
  if (!owningView_) return CGRectZero;
  switch (kind_) {
    case Kind::SafeArea: return UIEdgeInsetsInsetRect(owningView_->bounds(), owningView_->safeAreaInsets());
    case Kind::Margins: return UIEdgeInsetsInsetRect(owningView_->bounds(), owningView_->layoutMargins());
    case Kind::Plain: return CGRectZero;
  }
  return CGRectZero;
}
