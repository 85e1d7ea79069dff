/*
 * Keeps an ordered list of arranged views on top of the ordinary subview list. Both add paths end
 * in insertArrangedSubviewAtIndex, which also makes the view a subview. Removal from the view tree
 * comes back through willRemoveSubview, so the arranged list does not outlive the subview
 * relation.
 */
#include "platform/uikit/UIStackView.h"

#include <algorithm>

UIStackView::UIStackView(const std::vector<UIViewPtr>& arrangedSubviews) : UIView(CGRectZero) {
  for (auto& v : arrangedSubviews) addArrangedSubview(v);
}

void UIStackView::addArrangedSubview(const UIViewPtr& view) { insertArrangedSubviewAtIndex(view, arranged_.size()); }

void UIStackView::insertArrangedSubviewAtIndex(const UIViewPtr& view, size_t index) {
  if (!view) return;
  auto it = std::find(arranged_.begin(), arranged_.end(), view);
  if (it != arranged_.end()) arranged_.erase(it);
  // The index is clamped after the erase, so it counts positions without the moved view: in [A, B,
  // C], inserting A at 2 gives [B, C, A].
  arranged_.insert(arranged_.begin() + long(std::min(index, arranged_.size())), view);
  if (view->superviewRaw() != this) addSubview(view);
  setNeedsLayout();
}

void UIStackView::removeArrangedSubview(const UIView* view) {
  auto it = std::find_if(arranged_.begin(), arranged_.end(), [&](auto& v) { return v.get() == view; });
  if (it == arranged_.end()) return;
  arranged_.erase(it);
  customSpacing_.erase(view);
  setNeedsLayout();
}

void UIStackView::willRemoveSubview(UIView* subview) {
  // A view leaving the stack view is no longer arranged either.
  removeArrangedSubview(subview);
}

CGFloat UIStackView::customSpacingAfterView(const UIView* view) const {
  auto it = customSpacing_.find(view);
  return it == customSpacing_.end() ? UIStackViewSpacingUseDefault : it->second;
}

void UIStackView::setCustomSpacingAfterView(CGFloat spacing, const UIView* view) {
  if (spacing == UIStackViewSpacingUseDefault) customSpacing_.erase(view);
  else customSpacing_[view] = spacing;
}
