// platform/uikit/NSLayoutAnchor.h — the anchors through which constraints are made
// (view.leadingAnchor.constraintEqualToAnchor(other.leadingAnchor)). Every factory returns a
// new inactive constraint. Mixing axes (an x anchor with a y anchor) is a programming error and
// aborts; constant-only factories apply to width and height anchors.
#pragma once

#include "platform/uikit/NSLayoutConstraint.h"

class NSLayoutAnchor {
 public:
  NSLayoutAnchor(NSLayoutItem item, NSLayoutAttribute attribute) : item_(std::move(item)), attribute_(attribute) {}

  const NSLayoutItem& item() const { return item_; }
  NSLayoutAttribute attribute() const { return attribute_; }

  NSLayoutConstraintPtr constraintEqualToAnchor(const NSLayoutAnchor& anchor) const;
  NSLayoutConstraintPtr constraintEqualToAnchorConstant(const NSLayoutAnchor& anchor, CGFloat c) const;
  NSLayoutConstraintPtr constraintGreaterThanOrEqualToAnchor(const NSLayoutAnchor& anchor) const;
  NSLayoutConstraintPtr constraintGreaterThanOrEqualToAnchorConstant(const NSLayoutAnchor& anchor, CGFloat c) const;
  NSLayoutConstraintPtr constraintLessThanOrEqualToAnchor(const NSLayoutAnchor& anchor) const;
  NSLayoutConstraintPtr constraintLessThanOrEqualToAnchorConstant(const NSLayoutAnchor& anchor, CGFloat c) const;

  // Width and height anchors only.
  NSLayoutConstraintPtr constraintEqualToConstant(CGFloat c) const;
  NSLayoutConstraintPtr constraintGreaterThanOrEqualToConstant(CGFloat c) const;
  NSLayoutConstraintPtr constraintLessThanOrEqualToConstant(CGFloat c) const;
  NSLayoutConstraintPtr constraintEqualToAnchorMultiplier(const NSLayoutAnchor& anchor, CGFloat m) const;
  NSLayoutConstraintPtr constraintEqualToAnchorMultiplierConstant(const NSLayoutAnchor& anchor, CGFloat m,
                                                                  CGFloat c) const;

 private:
  NSLayoutConstraintPtr make(NSLayoutRelation relation, const NSLayoutAnchor* other, CGFloat m, CGFloat c) const;
  NSLayoutItem item_;
  NSLayoutAttribute attribute_;
};
