/*
 * Builds paths as one flat list of elements and answers geometry questions about them. The shape
 * factories use the same append methods as callers do, and those methods make sure that a
 * non-empty list begins with a MoveToPoint. containsPoint() depends on that, since each move opens
 * the polygon that later segments extend. bounds() works on the stored points alone, while
 * containsPoint() samples the curves.
 */
#include "platform/uikit/UIBezierPath.h"

#include <algorithm>
#include <cmath>

bool CGPathElement::operator==(const CGPathElement& other) const {
  if (type != other.type) return false;
  // All three slots are compared, including those the element type does not use.
  for (int i = 0; i < 3; ++i)
    if (!(points[i] == other.points[i])) return false;
  return true;
}

namespace {
// Slots that are not passed become zero points, so readers must pick the used ones by type, as
// endPoint() and bounds() do.
CGPathElement element(CGPathElementType type, CGPoint a, CGPoint b = {}, CGPoint c = {}) {
  CGPathElement e{type, {a, b, c}};
  return e;
}
CGPoint endPoint(const CGPathElement& e) {
  switch (e.type) {
    case CGPathElementType::AddQuadCurveToPoint: return e.points[1];
    case CGPathElementType::AddCurveToPoint: return e.points[2];
    // Move, line and close keep their point in the first slot; for a close it is the start of the
    // subpath.
    default: return e.points[0];
  }
}
}  // namespace

UIBezierPath UIBezierPath::bezierPathWithRect(CGRect r) {
  // A negative size is turned positive first: origin (10, 10) with size (-4, 6) becomes origin (6,
  // 10) with size (4, 6).
  r = CGRectStandardize(r);
  UIBezierPath p;
  p.moveToPoint(r.origin);
  p.addLineToPoint({CGRectGetMaxX(r), r.origin.y});
  p.addLineToPoint({CGRectGetMaxX(r), CGRectGetMaxY(r)});
  p.addLineToPoint({r.origin.x, CGRectGetMaxY(r)});
  // The close supplies the fourth side, so only three lines are added.
  p.closePath();
  return p;
}

UIBezierPath UIBezierPath::bezierPathWithOvalInRect(CGRect r) {
  r = CGRectStandardize(r);
  // Four cubic arcs with the usual circle constant.
  const double k = 0.5522847498;
  double cx = CGRectGetMidX(r), cy = CGRectGetMidY(r), rx = r.size.width / 2, ry = r.size.height / 2;
  UIBezierPath p;
  p.moveToPoint({cx + rx, cy});
  // Each control point lies on the tangent at its end of the arc, so neighbouring quarters join
  // without a corner. With rx = ry = 10 the controls sit about 5.52 from the arc's ends.
  p.addCurveToPointControlPoint1ControlPoint2({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
  p.addCurveToPointControlPoint1ControlPoint2({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
  p.addCurveToPointControlPoint1ControlPoint2({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
  p.addCurveToPointControlPoint1ControlPoint2({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
  p.closePath();
  return p;
}

UIBezierPath UIBezierPath::bezierPathWithRoundedRectCornerRadius(CGRect r, CGFloat radius) {
  r = CGRectStandardize(r);
  // The radius is limited to half the shorter side so corners cannot overlap: 15 in a 40 by 20
  // rectangle becomes 10. Standardizing must come first, because std::clamp needs an upper limit
  // not below the lower one.
  radius = std::clamp(radius, 0.0, std::min(r.size.width, r.size.height) / 2);
  if (radius <= 0) return bezierPathWithRect(r);
  // Unlike in the oval, k already includes the radius here. With x1 = 100, y0 = 0 and radius 10,
  // the first corner runs from (90, 0) to (100, 10) with controls near (95.52, 0) and (100, 4.48).
  const double k = 0.5522847498 * radius;
  double x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
  UIBezierPath p;
  p.moveToPoint({x0 + radius, y0});
  p.addLineToPoint({x1 - radius, y0});
  p.addCurveToPointControlPoint1ControlPoint2({x1, y0 + radius}, {x1 - radius + k, y0}, {x1, y0 + radius - k});
  p.addLineToPoint({x1, y1 - radius});
  p.addCurveToPointControlPoint1ControlPoint2({x1 - radius, y1}, {x1, y1 - radius + k}, {x1 - radius + k, y1});
  p.addLineToPoint({x0 + radius, y1});
  p.addCurveToPointControlPoint1ControlPoint2({x0, y1 - radius}, {x0 + radius - k, y1}, {x0, y1 - radius + k});
  p.addLineToPoint({x0, y0 + radius});
  p.addCurveToPointControlPoint1ControlPoint2({x0 + radius, y0}, {x0, y0 + radius - k}, {x0 + radius - k, y0});
  p.closePath();
  return p;
}

void UIBezierPath::moveToPoint(CGPoint p) { elements_.push_back(element(CGPathElementType::MoveToPoint, p)); }

void UIBezierPath::addLineToPoint(CGPoint p) {
  if (elements_.empty()) moveToPoint(p);
  else elements_.push_back(element(CGPathElementType::AddLineToPoint, p));
}

void UIBezierPath::addQuadCurveToPointControlPoint(CGPoint end, CGPoint control) {
  // With no current point, the curve starts at its own control point; the cubic version uses its
  // first control point.
  if (elements_.empty()) moveToPoint(control);
  elements_.push_back(element(CGPathElementType::AddQuadCurveToPoint, control, end));
}

void UIBezierPath::addCurveToPointControlPoint1ControlPoint2(CGPoint end, CGPoint c1, CGPoint c2) {
  if (elements_.empty()) moveToPoint(c1);
  elements_.push_back(element(CGPathElementType::AddCurveToPoint, c1, c2, end));
}

void UIBezierPath::closePath() {
  if (elements_.empty()) return;
  // The close's point is the start of its subpath, so currentPoint() is right after it.
  CGPoint start = elements_.front().points[0];
  // Searching backwards finds the latest move, so a second subpath begun at (5, 5) closes to (5,
  // 5) and not to the path's first point.
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
    if (it->type == CGPathElementType::MoveToPoint) {
      start = it->points[0];
      break;
    }
  elements_.push_back(element(CGPathElementType::CloseSubpath, start));
}

void UIBezierPath::appendPath(const UIBezierPath& other) {
  // Elements are copied as they are, with no joining line, and this path keeps its own line width.
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

void UIBezierPath::applyTransform(CGAffineTransform t) {
  for (auto& e : elements_)
    for (auto& p : e.points) p = CGPointApplyAffineTransform(p, t);
}

CGPoint UIBezierPath::currentPoint() const { return elements_.empty() ? CGPointZero : endPoint(elements_.back()); }

CGRect UIBezierPath::bounds() const {
  if (elements_.empty()) return CGRectZero;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto& e : elements_) {
    // Only the used slots count; otherwise the zero padding of a line would stretch the box to the
    // origin. Lines through (10, 10) and (20, 30) give origin (10, 10) and size (10, 20).
    int n = e.type == CGPathElementType::AddCurveToPoint ? 3 : e.type == CGPathElementType::AddQuadCurveToPoint ? 2 : 1;
    for (int i = 0; i < n; ++i) {
      minX = std::min(minX, e.points[i].x), maxX = std::max(maxX, e.points[i].x);
      minY = std::min(minY, e.points[i].y), maxY = std::max(maxY, e.points[i].y);
    }
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

bool UIBezierPath::containsPoint(CGPoint p) const {
  // Flatten into polygons (curves in 16 steps), then count the winding number.
  std::vector<std::vector<CGPoint>> polys;
  // Curve elements do not store their start, so the end of the previous element is carried along
  // here.
  CGPoint cur{};
  for (const auto& e : elements_) {
    switch (e.type) {
      case CGPathElementType::MoveToPoint:
        polys.push_back({e.points[0]});
        cur = e.points[0];
        break;
      case CGPathElementType::AddLineToPoint:
        polys.back().push_back(e.points[0]);
        cur = e.points[0];
        break;
      case CGPathElementType::AddQuadCurveToPoint:
        // Sampling starts at 1 because the start point is already in the polygon; step 16 gives t
        // = 1, exactly the end point.
        for (int i = 1; i <= 16; ++i) {
          double t = i / 16.0, u = 1 - t;
          polys.back().push_back({u * u * cur.x + 2 * u * t * e.points[0].x + t * t * e.points[1].x,
                                  u * u * cur.y + 2 * u * t * e.points[0].y + t * t * e.points[1].y});
        }
        cur = e.points[1];
        break;
      case CGPathElementType::AddCurveToPoint:
        for (int i = 1; i <= 16; ++i) {
          double t = i / 16.0, u = 1 - t;
          double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          polys.back().push_back({a * cur.x + b * e.points[0].x + c * e.points[1].x + d * e.points[2].x,
                                  a * cur.y + b * e.points[0].y + c * e.points[1].y + d * e.points[2].y});
        }
        cur = e.points[2];
        break;
      case CGPathElementType::CloseSubpath:
        // No vertex is added, since the edge loop wraps from last to first. Open subpaths are
        // therefore tested as if closed.
        cur = e.points[0];
        break;
    }
  }
  int winding = 0;
  for (const auto& poly : polys) {
    for (size_t i = 0; i < poly.size(); ++i) {
      CGPoint a = poly[i], b = poly[(i + 1) % poly.size()];
      double cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
      // An edge counts when one end is at or above p.y's lower side and the other strictly beyond
      // it, so a vertex level with p is not counted twice and horizontal edges are ignored. For a
      // 10 by 10 rectangle at the origin, (5, 5) gets +1 from the right edge and nothing from the
      // left, so it is inside; (-5, 5) gets +1 and -1, so it is outside.
      if (a.y <= p.y) {
        if (b.y > p.y && cross > 0) ++winding;
      } else if (b.y <= p.y && cross < 0) {
        --winding;
      }
    }
  }
  // The count runs over all subpaths together, so an inner one drawn in the opposite direction
  // cuts a hole.
  return winding != 0;
}
