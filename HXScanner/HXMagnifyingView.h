// HXScanner/HXMagnifyingView.h — the round magnifier that shows the neighbourhood of the corner
// under the finger three times enlarged.
#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

class HXMagnifyingView;
using HXMagnifyingViewPtr = std::shared_ptr<HXMagnifyingView>;

// Main queue only.
class HXMagnifyingView : public UIView {
 public:
  // 120 × 120 points, round (corner radius half the width, kept on every frame change), clipping,
  // with a black border 6 points wide.
  HXMagnifyingView();

  UIView* viewToMagnify() const { return viewToMagnify_; }
  void setViewToMagnify(UIView* view) { viewToMagnify_ = view; }
  CGPoint touchPoint() const { return touchPoint_; }
  // Stores the point (border view coordinates), computes translate and asks for a redraw.
  void setTouchPoint(CGPoint point);
  CGPoint offset() const { return offset_; }
  void setOffset(CGPoint o) { offset_ = o; }
  double scale() const { return scale_; }
  void setScale(double s) { scale_ = s; }
  bool scaleAtTouchPoint() const { return scaleAtTouchPoint_; }
  void setScaleAtTouchPoint(bool v) { scaleAtTouchPoint_ = v; }
  CGPoint translate() const { return translate_; }
  CGPoint touchPointOffset() const { return touchPointOffset_; }

  // The transform under which viewToMagnify's layer is drawn: moved by (w / 2, h / 2), scaled by
  // scale, moved by translate.
  CGAffineTransform drawingTransform() const;
  // Where in viewToMagnify (its coordinates) the magnifier's centre looks.
  CGPoint magnifiedPoint() const;

 protected:
  void boundsSizeDidChange(CGSize oldSize) override;

 private:
  UIView* viewToMagnify_ = nullptr;
  CGPoint touchPoint_ = CGPointZero;
  CGPoint offset_ = CGPointZero;
  double scale_ = 3;
  bool scaleAtTouchPoint_ = true;
  CGPoint translate_ = CGPointZero;
  CGPoint touchPointOffset_ = {0, -60};
};
