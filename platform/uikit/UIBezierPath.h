// platform/uikit/UIBezierPath.h — a path value made of straight and curved segments, as shape
// layers and views use it. Curves are kept as given; point tests flatten them.
#pragma once

#include <vector>

#include "platform/graphics/CGGeometry.h"

enum class CGPathElementType { MoveToPoint, AddLineToPoint, AddQuadCurveToPoint, AddCurveToPoint, CloseSubpath };

struct CGPathElement {
  CGPathElementType type;
  CGPoint points[3];  // the end point last: points[0] for move/line, [1] for quad, [2] for cubic
  bool operator==(const CGPathElement& other) const;
};

class UIBezierPath {
 public:
  UIBezierPath() = default;
  static UIBezierPath bezierPath() { return {}; }
  static UIBezierPath bezierPathWithRect(CGRect rect);
  static UIBezierPath bezierPathWithOvalInRect(CGRect rect);
  static UIBezierPath bezierPathWithRoundedRectCornerRadius(CGRect rect, CGFloat cornerRadius);

  void moveToPoint(CGPoint p);
  // A line from the current point; a path without a current point starts at `p` instead.
  void addLineToPoint(CGPoint p);
  void addQuadCurveToPointControlPoint(CGPoint end, CGPoint control);
  void addCurveToPointControlPoint1ControlPoint2(CGPoint end, CGPoint control1, CGPoint control2);
  void closePath();
  void removeAllPoints() { elements_.clear(); }
  void appendPath(const UIBezierPath& other);
  void applyTransform(CGAffineTransform t);

  const std::vector<CGPathElement>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  // The end point of the last element (CGPointZero when empty).
  CGPoint currentPoint() const;
  // The smallest rectangle holding every point of the path, control points included.
  CGRect bounds() const;
  // Whether `p` lies inside the closed area (non-zero winding over the flattened outline).
  bool containsPoint(CGPoint p) const;

  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat w) { lineWidth_ = w; }

  bool operator==(const UIBezierPath&) const = default;

 private:
  std::vector<CGPathElement> elements_;
  CGFloat lineWidth_ = 1;
};
