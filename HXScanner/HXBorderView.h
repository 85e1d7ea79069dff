// HXScanner/HXBorderView.h — the transparent view laid over the shown page: the page
// quadrilateral with its dimmed outside, grid and corner brackets, and corners the user drags
// with one finger; a corner never leaves the view, it slides along the page edge instead.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "HXScanner/HXMagnifyingView.h"
#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

class HXBorderView;
using HXBorderViewPtr = std::shared_ptr<HXBorderView>;

// One stroke or fill of the overlay's drawing.
struct HXBorderViewStroke {
  UIBezierPath path;
  UIColor color;
  double lineWidth = 0;  // 0 for the fill
  bool evenOddFill = false;  // filled with the even-odd rule instead of stroked
};

// Main queue only.
class HXBorderView : public UIView, public UIGestureRecognizerDelegate {
 public:
  explicit HXBorderView(CGRect frame = CGRectZero);

  CGPoint topLeft() const { return corners_[0]; }
  CGPoint topRight() const { return corners_[1]; }
  CGPoint bottomRight() const { return corners_[2]; }
  CGPoint bottomLeft() const { return corners_[3]; }
  void setTopLeft(CGPoint p) { corners_[0] = p; }
  void setTopRight(CGPoint p) { corners_[1] = p; }
  void setBottomRight(CGPoint p) { corners_[2] = p; }
  void setBottomLeft(CGPoint p) { corners_[3] = p; }
  // The corner being moved: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
  long current() const { return current_; }
  void setCurrent(long c) { current_ = c; }
  CGPoint startPoint() const { return startPoint_; }
  void setStartPoint(CGPoint p) { startPoint_ = p; }
  UIView* viewToZoom() const { return viewToZoom_; }
  // The view the magnifier shows (kept as a plain back reference: it is an ancestor's view).
  void setViewToZoom(UIView* view) { viewToZoom_ = view; }
  // Made on first access, showing viewToZoom.
  const HXMagnifyingViewPtr& magnifyingView();
  const UIGestureRecognizerPtr& longPressRecognizer() const { return longPress_; }
  const UIGestureRecognizerPtr& panRecognizer() const { return pan_; }

  // current = the corner nearest `point` (top-left, top-right, bottom-right, bottom-left tested in
  // that order; a later one wins only when strictly nearer).
  void getClosestTo(CGPoint point);
  // startPoint = the position of corner current.
  void configureStartPoint();
  // Places corner current at startPoint + translation, kept inside the view, stores it, asks for
  // a redraw and returns it.
  CGPoint updateCornerForTranslation(CGPoint translation);
  // The crossing of segments a→b and c→d (both ends included); nullopt when they are parallel or
  // do not meet.
  static std::optional<CGPoint> intersectionOfLineFromToWithLineFromTo(CGPoint a, CGPoint b, CGPoint c, CGPoint d);
  static double distanceTo(CGPoint a, CGPoint b);
  // 0 without a magnifier; else the status bar's height + the magnifier's height / 2 + 44.
  double magnifyingViewCenterHeight() const;

  // What the view draws, in order: the even-odd dimming of everything outside the page (black,
  // alpha 0.67), the outline (white 0.75, width 1), the 4 × 4 grid (black 0.25, width 0.5), and
  // the corner brackets (white 0.75, width 3, 10 points along each edge).
  std::vector<HXBorderViewStroke> drawRect(CGRect rect) const;

  // Gesture actions.
  void userDidPan(UIGestureRecognizer& recognizer);
  void userDidTapAndHold(UIGestureRecognizer& recognizer);
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                                           UIGestureRecognizer&) override {
    return true;
  }

  // The status bar height used for the magnifier's place.
  static constexpr double kStatusBarHeight = 20;

 private:
  void showMagnifier();
  CGPoint cornerFor(long index) const { return corners_[index & 3]; }
  CGPoint clampedCorner(CGPoint p) const;

  CGPoint corners_[4] = {{20, 20}, {200, 20}, {200, 200}, {20, 200}};
  long current_ = 0;
  CGPoint startPoint_ = CGPointZero;
  UIView* viewToZoom_ = nullptr;
  HXMagnifyingViewPtr magnifyingView_;
  CGPoint currentGestureLocation_ = CGPointZero;
  UIGestureRecognizerPtr longPress_;
  UIGestureRecognizerPtr pan_;
};
