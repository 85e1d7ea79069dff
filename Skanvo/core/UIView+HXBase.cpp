/*
 * Reads and sets a view's size through its bounds and its edges through its centre. The edge
 * setters use the current size, so set the size first and the edge afterwards: with the centre at
 * 50, a width changed from 20 to 40 moves the left edge from 40 to 30.
 */
#include "Skanvo/core/UIView+HXBase.h"

namespace UIView_HXBase {

CGFloat width(const UIView& view) { return view.bounds().size.width; }

void setWidth(UIView& view, CGFloat width) {
  CGRect bounds = view.bounds();
  bounds.size.width = width;
  view.setBounds(bounds);
}

CGFloat height(const UIView& view) { return view.bounds().size.height; }

void setHeight(UIView& view, CGFloat height) {
  CGRect bounds = view.bounds();
  bounds.size.height = height;
  view.setBounds(bounds);
}

CGFloat left(const UIView& view) { return view.center().x - width(view) / 2; }

// With a width of 20, a left edge of 10 puts the centre at x = 20; y is kept.
void setLeft(UIView& view, CGFloat left) { view.setCenter({left + width(view) / 2, view.center().y}); }

CGFloat right(const UIView& view) { return view.center().x + width(view) / 2; }

void setRight(UIView& view, CGFloat right) { view.setCenter({right - width(view) / 2, view.center().y}); }

CGFloat top(const UIView& view) { return view.center().y - height(view) / 2; }

void setTop(UIView& view, CGFloat top) { view.setCenter({view.center().x, top + height(view) / 2}); }

CGFloat bottom(const UIView& view) { return view.center().y + height(view) / 2; }

void setBottom(UIView& view, CGFloat bottom) { view.setCenter({view.center().x, bottom - height(view) / 2}); }

bool findAndResignFirstResponder(UIView& view) {
  if (view.isFirstResponder()) return view.resignFirstResponder();
  // Copy: resigning may change the tree (a field that removes itself when editing ends).
  auto subviews = view.subviews();
  for (const auto& subview : subviews) {
    // A responder that refuses gives false, so the search goes on through the remaining subviews.
    if (findAndResignFirstResponder(*subview)) return true;
  }
  return false;
}

}  // namespace UIView_HXBase
