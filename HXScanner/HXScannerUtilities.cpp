/*
 * Computes scanner geometry from ratios of widths and heights with no check for zero, so callers
 * must pass sizes whose divisors are not zero.
 */
#include "HXScanner/HXScannerUtilities.h"

CGPoint HXMapPointBetweenRects(CGRect a, CGRect b, CGPoint p) {
  return CGPointMake(b.origin.x + b.size.width / a.size.width * (p.x - a.origin.x),
                     b.origin.y + b.size.height / a.size.height * (p.y - a.origin.y));
}

CGSize HXAspectFitSize(CGSize size, CGSize bounds) {
  // A 400 × 200 size in 100 × 100 bounds gives 0.25 and 0.5; 0.25 wins: 100 × 50.
  double sw = bounds.width / size.width;
  double sh = bounds.height / size.height;
  double s = sw < sh ? sw : sh;
  return CGSizeMake(size.width * s, size.height * s);
}

HXLanczosScale HXLanczosScaleParameters(CGSize from, CGSize to) {
  float scale = static_cast<float>(to.height / from.height);
  float aspect = static_cast<float>((to.width / from.width) / scale);
  return HXLanczosScale{scale, aspect};
}
