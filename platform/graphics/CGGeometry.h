// platform/graphics/CGGeometry.h — point, size, rectangle and affine-transform values with the
// drawing platform's arithmetic: 64-bit floating point, transforms applied to row vectors
// (x' = a·x + c·y + tx, y' = b·x + d·y + ty), and "translate/rotate/scale an existing transform"
// meaning the new operation acts on a point first and the transform built so far after it.
#pragma once

#include <cmath>

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const CGPoint&) const = default;
};

struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const CGSize&) const = default;
};

struct CGRect {
  CGPoint origin;
  CGSize size;
  bool operator==(const CGRect&) const = default;
};

struct CGAffineTransform {
  CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const CGAffineTransform&) const = default;
};

inline constexpr CGPoint CGPointZero{0, 0};
inline constexpr CGSize CGSizeZero{0, 0};
inline constexpr CGRect CGRectZero{{0, 0}, {0, 0}};
inline constexpr CGAffineTransform CGAffineTransformIdentity{1, 0, 0, 1, 0, 0};

inline constexpr CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline constexpr CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline constexpr CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }

// Rectangle accessors; a rectangle with a negative width or height is read as its standardised
// form (origin moved to the smaller corner), as the platform does.
CGRect CGRectStandardize(CGRect r);
inline CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
inline CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
inline CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
inline CGFloat CGRectGetMaxX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r); }
inline CGFloat CGRectGetMaxY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r); }
inline CGFloat CGRectGetMidX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r) / 2; }
inline CGFloat CGRectGetMidY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r) / 2; }
// True when the rectangle has zero width or height (or a NaN side).
bool CGRectIsEmpty(CGRect r);
// The smallest rectangle with whole-number origin and size that contains `r` (edges expanded
// outward: floor of the minimum, ceil of the maximum).
CGRect CGRectIntegral(CGRect r);
// The overlap of two rectangles; CGRectZero-sized at the origin of neither when they are apart
// (callers test it with CGRectIsEmpty).
CGRect CGRectIntersection(CGRect a, CGRect b);
bool CGRectContainsPoint(CGRect r, CGPoint p);

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
// Rotation by `angle` radians; positive turns +x toward +y (anticlockwise in y-up space).
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);
// `t1` then `t2`: a point is mapped by t1 first.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2);
// These return Concat(operation, t): the operation acts on a point before `t`.
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy);
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle);
// The inverse; a singular transform is returned unchanged (as the platform does).
CGAffineTransform CGAffineTransformInvert(CGAffineTransform t);
bool CGAffineTransformIsIdentity(CGAffineTransform t);

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t);
// Applies the linear part only (no translation).
CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t);
// The bounding box of the transformed rectangle's four corners.
CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t);
