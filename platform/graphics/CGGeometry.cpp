// platform/graphics/CGGeometry.cpp
#include "platform/graphics/CGGeometry.h"

#include <algorithm>

// Does rectangle and affine-transform arithmetic as pure functions on values passed by copy, with
// no shared state and no required call order. Functions that depend on a rectangle's edges first
// fold a negative width or height into the origin through CGRectStandardize: x 10 with width -4
// becomes x 6 with width 4. Transform builders feed CGAffineTransformConcat, where argument order
// decides which mapping meets a point first.
CGRect CGRectStandardize(CGRect r) {
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

// A negative side does not count as empty, since it still spans an area once standardised. NaN
// needs its own test because it compares unequal to 0.
bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0 || std::isnan(r.size.width) || std::isnan(r.size.height); }

CGRect CGRectIntegral(CGRect r) {
  r = CGRectStandardize(r);
  // Edges are rounded, not the size: x 0.5 with width 1 spans 0.5 to 1.5, which becomes 0 to 2, so
  // the width is 2.
  const double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
  const double x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
  a = CGRectStandardize(a);
  b = CGRectStandardize(b);
  const double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
  const double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  // Rectangles that only share an edge pass this test and give a result with a zero side, which
  // CGRectIsEmpty still reports as empty.
  if (x1 < x0 || y1 < y0) return CGRectZero;
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectContainsPoint(CGRect r, CGPoint p) {
  r = CGRectStandardize(r);
  // Minimum edges are inside and maximum edges outside, so a rectangle with a zero side contains
  // no point.
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
  return {a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
  // t1's translation also goes through t2's linear part: translating by 10 and then scaling by 2
  // gives tx = 10 * 2 + 0 = 20.
  return {t1.a * t2.a + t1.b * t2.c,
          t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,
          t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx,
          t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
  return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  const double det = t.a * t.d - t.b * t.c;
  // A NaN or infinite determinant leaves here too, so the divisions below never see one.
  if (det == 0 || !std::isfinite(det)) return t;
  const double a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
  // The old offset is run through the inverted linear part and negated: scale 2 with tx 20 gives a
  // = 0.5 and tx = -(20 * 0.5) = -10.
  return {a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
  r = CGRectStandardize(r);
  // Rotation or skew can put any corner on an extreme, so two opposite corners would not be
  // enough.
  const CGPoint pts[4] = {
      CGPointApplyAffineTransform(r.origin, t),
      CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t),
      CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t),
      CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
  // Starting from a real corner instead of 0 keeps the box from stretching to the coordinate
  // origin.
  double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
  for (const auto& p : pts) {
    x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
  }
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
