#include "HXScanner/HXCorners.h"

#include <cmath>

HXCorners HXCornersInPixels(const HXCorners& unit, double width, double height) {
  HXCorners px;
  for (size_t i = 0; i < unit.size(); ++i) px[i] = CGPointMake(unit[i].x * width, unit[i].y * height);
  return px;
}

bool HXCornersAreDegenerate(const HXCorners& c) {
  for (const CGPoint& p : c) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return true;
  }
  // A projective map needs four points of which no three are collinear. The test is relative
  // (the sine of the angle at a corner), so it holds for unit and for pixel coordinates alike.
  constexpr double kMinLength = 1e-9;
  constexpr double kMinSine = 1e-7;
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (std::hypot(c[j].x - c[i].x, c[j].y - c[i].y) < kMinLength) return true;
    }
  }
  static constexpr int kTriples[4][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}};
  for (const auto& t : kTriples) {
    const CGPoint& a = c[t[0]];
    const CGPoint& b = c[t[1]];
    const CGPoint& d = c[t[2]];
    double ux = b.x - a.x, uy = b.y - a.y, vx = d.x - a.x, vy = d.y - a.y;
    double cross = ux * vy - uy * vx;
    if (std::fabs(cross) <= kMinSine * std::hypot(ux, uy) * std::hypot(vx, vy)) return true;
  }
  return false;
}
