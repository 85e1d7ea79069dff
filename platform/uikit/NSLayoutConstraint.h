// platform/uikit/NSLayoutConstraint.h — layout constraints recorded as data. There is no
// solver: frames come from code; constraints are kept so that screens and tests can read what
// was asked for (which items, attributes, relation, multiplier, constant, priority, active).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"

class UIView;
class UILayoutGuide;
class NSLayoutConstraint;
using NSLayoutConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

enum NSLayoutAttribute : int {
  NSLayoutAttributeNotAnAttribute = 0,
  NSLayoutAttributeLeft = 1,
  NSLayoutAttributeRight = 2,
  NSLayoutAttributeTop = 3,
  NSLayoutAttributeBottom = 4,
  NSLayoutAttributeLeading = 5,
  NSLayoutAttributeTrailing = 6,
  NSLayoutAttributeWidth = 7,
  NSLayoutAttributeHeight = 8,
  NSLayoutAttributeCenterX = 9,
  NSLayoutAttributeCenterY = 10,
  NSLayoutAttributeLastBaseline = 11,
  NSLayoutAttributeFirstBaseline = 12,
};

enum NSLayoutRelation : int {
  NSLayoutRelationLessThanOrEqual = -1,
  NSLayoutRelationEqual = 0,
  NSLayoutRelationGreaterThanOrEqual = 1,
};

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;

enum UILayoutConstraintAxis : int { UILayoutConstraintAxisHorizontal = 0, UILayoutConstraintAxisVertical = 1 };

// One side of a constraint: a view or a layout guide, referred to weakly.
class NSLayoutItem {
 public:
  NSLayoutItem() = default;
  NSLayoutItem(std::nullptr_t) {}
  NSLayoutItem(const UIView* view);
  NSLayoutItem(const std::shared_ptr<UIView>& view) : NSLayoutItem(view.get()) {}
  NSLayoutItem(const UILayoutGuide* guide);
  NSLayoutItem(const std::shared_ptr<UILayoutGuide>& guide) : NSLayoutItem(guide.get()) {}

  // The item, or nullptr when none was given or it has been destroyed.
  NSObject* object() const { return alive_.expired() ? nullptr : object_; }
  UIView* view() const;              // the item when it is a view
  UILayoutGuide* layoutGuide() const;  // the item when it is a layout guide

 private:
  NSObject* object_ = nullptr;
  std::weak_ptr<const void> alive_;
};

class NSLayoutConstraint : public NSObject, public std::enable_shared_from_this<NSLayoutConstraint> {
 public:
  NSLayoutConstraint(NSLayoutItem firstItem, NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                     NSLayoutItem secondItem, NSLayoutAttribute secondAttribute, CGFloat multiplier,
                     CGFloat constant);
  ~NSLayoutConstraint() override;

  // "firstItem.firstAttribute relation secondItem.secondAttribute × multiplier + constant",
  // inactive. A constant-only constraint has no second item and NSLayoutAttributeNotAnAttribute.
  static NSLayoutConstraintPtr constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
      NSLayoutItem view1, NSLayoutAttribute attr1, NSLayoutRelation relation, NSLayoutItem view2,
      NSLayoutAttribute attr2, CGFloat multiplier, CGFloat c);

  NSObject* firstItem() const { return first_.object(); }
  NSObject* secondItem() const { return second_.object(); }
  const NSLayoutItem& firstLayoutItem() const { return first_; }
  const NSLayoutItem& secondLayoutItem() const { return second_; }
  NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
  NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
  NSLayoutRelation relation() const { return relation_; }
  CGFloat multiplier() const { return multiplier_; }
  CGFloat constant() const { return constant_; }
  void setConstant(CGFloat c) { constant_ = c; }
  UILayoutPriority priority() const { return priority_; }
  void setPriority(UILayoutPriority p) { priority_ = p; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }

  // An active constraint is installed on the closest common ancestor of its views (or on the
  // first view when they share none). Inactive ones belong to no view.
  bool isActive() const { return installedOn_ != nullptr; }
  void setActive(bool active);
  static void activateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints);
  static void deactivateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints);

  // Called once a constraint made from an interface file is complete; subclasses adjust
  // themselves here. Constraints made in code call it only when their maker does.
  virtual void awakeFromNib() {}

 private:
  friend class UIView;
  NSLayoutItem first_;
  NSLayoutAttribute firstAttribute_;
  NSLayoutRelation relation_;
  NSLayoutItem second_;
  NSLayoutAttribute secondAttribute_;
  CGFloat multiplier_;
  CGFloat constant_;
  UILayoutPriority priority_ = UILayoutPriorityRequired;
  std::string identifier_;
  UIView* installedOn_ = nullptr;  // the view holding it while active; cleared by that view
};
