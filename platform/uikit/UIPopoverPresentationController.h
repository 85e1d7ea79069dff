// platform/uikit/UIPopoverPresentationController.h — where a popover (or an action sheet on a
// tablet) points: a source view and rectangle, or a bar button item.
#pragma once

#include <memory>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

enum UIPopoverArrowDirection : unsigned {
  UIPopoverArrowDirectionUp = 1 << 0,
  UIPopoverArrowDirectionDown = 1 << 1,
  UIPopoverArrowDirectionLeft = 1 << 2,
  UIPopoverArrowDirectionRight = 1 << 3,
  UIPopoverArrowDirectionAny = 15,
  UIPopoverArrowDirectionUnknown = ~0u,
};

class UIPopoverPresentationController {
 public:
  // Held weakly; sourceView() is nullptr once the view is gone.
  UIViewPtr sourceView() const { return sourceView_.lock(); }
  void setSourceView(const UIViewPtr& v) { sourceView_ = v; }
  CGRect sourceRect() const { return sourceRect_; }
  void setSourceRect(CGRect r) { sourceRect_ = r; }
  UIBarButtonItemPtr barButtonItem() const { return barButtonItem_.lock(); }
  void setBarButtonItem(const UIBarButtonItemPtr& item) { barButtonItem_ = item; }
  UIPopoverArrowDirection permittedArrowDirections() const { return arrows_; }
  void setPermittedArrowDirections(UIPopoverArrowDirection d) { arrows_ = d; }
  // Whether a source is set (a view or a bar button item).
  bool hasSource() const { return sourceView() || barButtonItem(); }

 private:
  std::weak_ptr<UIView> sourceView_;
  CGRect sourceRect_ = CGRectZero;
  std::weak_ptr<UIBarButtonItem> barButtonItem_;
  UIPopoverArrowDirection arrows_ = UIPopoverArrowDirectionAny;
};
