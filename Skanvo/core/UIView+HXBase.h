// Skanvo/core/UIView+HXBase.h — frame geometry by edges, and keyboard dismissal, for any view.
// Every value is in the superview's coordinates and computed from bounds and centre, so it
// stays right for a view under a transform.
#pragma once

#include "platform/uikit/UIView.h"

namespace UIView_HXBase {

// The bounds' width; setting it changes only the bounds' width (origin, height and centre stay).
CGFloat width(const UIView& view);
void setWidth(UIView& view, CGFloat width);
// The bounds' height; setting it changes only the bounds' height.
CGFloat height(const UIView& view);
void setHeight(UIView& view, CGFloat height);
// centre x − width / 2; setting moves the centre so that the left edge is at `left`.
CGFloat left(const UIView& view);
void setLeft(UIView& view, CGFloat left);
// centre x + width / 2; setting moves the centre so that the right edge is at `right`.
CGFloat right(const UIView& view);
void setRight(UIView& view, CGFloat right);
// centre y − height / 2; setting moves the centre so that the top edge is at `top`.
CGFloat top(const UIView& view);
void setTop(UIView& view, CGFloat top);
// centre y + height / 2; setting moves the centre so that the bottom edge is at `bottom`.
CGFloat bottom(const UIView& view);
void setBottom(UIView& view, CGFloat bottom);

// Makes the first responder in the view's tree (the view itself, then its subviews in order,
// depth first) resign. Returns true when one was found and resigned; false when no view of the
// tree was first responder (or the one found refused to resign).
bool findAndResignFirstResponder(UIView& view);

}  // namespace UIView_HXBase
