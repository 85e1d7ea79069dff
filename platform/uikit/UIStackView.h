// platform/uikit/UIStackView.h — a view that arranges its arranged subviews in a row or column.
// The arrangement (axis, spacing, alignment, distribution, custom spacing) is kept as data, as
// constraints are; frames are not computed.
#pragma once

#include <map>
#include <vector>

#include "platform/uikit/UIView.h"

class UIStackView;
using UIStackViewPtr = std::shared_ptr<UIStackView>;

enum UIStackViewDistribution : int {
  UIStackViewDistributionFill = 0,
  UIStackViewDistributionFillEqually = 1,
  UIStackViewDistributionFillProportionally = 2,
  UIStackViewDistributionEqualSpacing = 3,
  UIStackViewDistributionEqualCentering = 4,
};
enum UIStackViewAlignment : int {
  UIStackViewAlignmentFill = 0,
  UIStackViewAlignmentLeading = 1,
  UIStackViewAlignmentTop = 1,
  UIStackViewAlignmentFirstBaseline = 2,
  UIStackViewAlignmentCenter = 3,
  UIStackViewAlignmentTrailing = 4,
  UIStackViewAlignmentBottom = 4,
  UIStackViewAlignmentLastBaseline = 5,
};
inline constexpr CGFloat UIStackViewSpacingUseDefault = 3.4028234663852886e+38;

class UIStackView : public UIView {
 public:
  explicit UIStackView(CGRect frame = CGRectZero) : UIView(frame) {}
  explicit UIStackView(const std::vector<UIViewPtr>& arrangedSubviews);

  const std::vector<UIViewPtr>& arrangedSubviews() const { return arranged_; }
  // Adds the view as arranged (and as a subview when it is not one already).
  void addArrangedSubview(const UIViewPtr& view);
  void insertArrangedSubviewAtIndex(const UIViewPtr& view, size_t index);
  // Stops arranging the view; it stays a subview (as on the platform).
  void removeArrangedSubview(const UIView* view);
  void willRemoveSubview(UIView* subview) override;

  UILayoutConstraintAxis axis() const { return axis_; }
  void setAxis(UILayoutConstraintAxis a) { axis_ = a; }
  UIStackViewDistribution distribution() const { return distribution_; }
  void setDistribution(UIStackViewDistribution d) { distribution_ = d; }
  UIStackViewAlignment alignment() const { return alignment_; }
  void setAlignment(UIStackViewAlignment a) { alignment_ = a; }
  CGFloat spacing() const { return spacing_; }
  void setSpacing(CGFloat s) { spacing_ = s; }
  // The spacing after `view`; UIStackViewSpacingUseDefault when none was set.
  CGFloat customSpacingAfterView(const UIView* view) const;
  void setCustomSpacingAfterView(CGFloat spacing, const UIView* view);
  bool isLayoutMarginsRelativeArrangement() const { return marginsRelative_; }
  void setLayoutMarginsRelativeArrangement(bool v) { marginsRelative_ = v; }

 private:
  std::vector<UIViewPtr> arranged_;
  UILayoutConstraintAxis axis_ = UILayoutConstraintAxisHorizontal;
  UIStackViewDistribution distribution_ = UIStackViewDistributionFill;
  UIStackViewAlignment alignment_ = UIStackViewAlignmentFill;
  CGFloat spacing_ = 0;
  std::map<const UIView*, CGFloat> customSpacing_;
  bool marginsRelative_ = false;
};
