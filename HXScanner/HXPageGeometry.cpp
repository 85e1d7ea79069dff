#include "HXScanner/HXPageGeometry.h"

#include <algorithm>
#include <cmath>

#include "HXScanner/HXScannerError.h"
#include "platform/graphics/Bitmap.h"

namespace {

struct Vec3 {
  double x, y, z;
};

Vec3 homogeneous(CGPoint p) { return {p.x, p.y, 1}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Square root of a quotient that is first rounded to single precision.
double rootOfSingle(double quotient) { return std::sqrt(static_cast<double>(static_cast<float>(quotient))); }

// How far from square the perspective estimate must be before its orientation overrides the
// photo's edge lengths: near square the estimate is as unsure as the edges.
constexpr double kDecidedAspect = 1.05;

float edgeLength(CGPoint a, CGPoint b) { return static_cast<float>(std::hypot(b.x - a.x, b.y - a.y)); }

}  // namespace

double HXEstimatePageAspectRatio(const HXCorners& px, double width, double height) {
  const Vec3 m1 = homogeneous(px[HXCornerTopLeft]);
  const Vec3 m2 = homogeneous(px[HXCornerTopRight]);
  const Vec3 m3 = homogeneous(px[HXCornerBottomLeft]);
  const Vec3 m4 = homogeneous(px[HXCornerBottomRight]);

  const double k2 = dot(cross(m1, m4), m3) / dot(cross(m2, m4), m3);
  const double k3 = dot(cross(m1, m4), m2) / dot(cross(m3, m4), m2);
  const Vec3 a{k2 * m2.x - m1.x, k2 * m2.y - m1.y, k2 - 1};
  const Vec3 b{k3 * m3.x - m1.x, k3 * m3.y - m1.y, k3 - 1};

  if (static_cast<float>(std::fabs((k2 - 1) * (k3 - 1))) < 1e-5f) {
    // A parallelogram: no perspective to undo, the edge lengths give the ratio.
    return rootOfSingle((a.x * a.x + a.y * a.y) / (b.x * b.x + b.y * b.y));
  }

  const double cx = (width - 1) / 2;
  const double cy = (height - 1) / 2;
  const double f2 = -((a.x * b.x - (a.x * b.z + a.z * b.x) * cx + a.z * b.z * cx * cx) +
                      (a.y * b.y - (a.y * b.z + a.z * b.y) * cy + a.z * b.z * cy * cy)) /
                    (a.z * b.z);
  // An impossible or absurd focal length falls back to 500 pixels.
  double invF2;
  if (f2 < 0 || static_cast<float>(std::sqrt(std::fabs(f2))) > 10000.0f) {
    invF2 = 4e-6;
  } else {
    invF2 = 1 / f2;
  }
  // v^T · M · v with M = [[i, 0, -cx·i], [0, i, -cy·i], [-cx·i, -cy·i, cx²·i + cy²·i + 1]].
  auto quadratic = [&](const Vec3& v) {
    const double mx = invF2 * v.x - cx * invF2 * v.z;
    const double my = invF2 * v.y - cy * invF2 * v.z;
    const double mz = -cx * invF2 * v.x - cy * invF2 * v.y + (cx * cx * invF2 + cy * cy * invF2 + 1) * v.z;
    return v.x * mx + v.y * my + v.z * mz;
  };
  return rootOfSingle(std::fabs(quadratic(a) / quadratic(b)));
}

double HXAspectRatioForCorners(const PIX* pix, const HXCorners& corners) {
  if (!pix) return std::nan("");
  const double w = pixGetWidth(pix);
  const double h = pixGetHeight(pix);
  return HXEstimatePageAspectRatio(HXCornersInPixels(corners, w, h), w, h);
}

CGSize HXRectifiedOutputSize(const HXCorners& px, double ratio, double pageAspect) {
  const float wp = std::max(edgeLength(px[HXCornerTopLeft], px[HXCornerTopRight]),
                            edgeLength(px[HXCornerBottomLeft], px[HXCornerBottomRight]));
  const float hp = std::max(edgeLength(px[HXCornerTopLeft], px[HXCornerBottomLeft]),
                            edgeLength(px[HXCornerTopRight], px[HXCornerBottomRight]));
  bool landscape = static_cast<double>(wp) / hp > 1;
  // Seen at a slant, the sides running away from the camera are foreshortened: a portrait page
  // photographed from low down has a top edge longer than its sides. The perspective estimate
  // knows better, once it is clearly away from square.
  if (std::isfinite(pageAspect) && pageAspect > 0) {
    if (pageAspect > kDecidedAspect) landscape = true;
    else if (pageAspect < 1 / kDecidedAspect) landscape = false;
  }
  double width, height;
  if (landscape) {
    width = wp;
    height = wp * ratio;
  } else {
    width = hp * ratio;
    height = hp;
  }
  if (width > 2592 || height > 2592) {
    const double k = std::min(2592 / width, 2592 / height);
    width *= k;
    height *= k;
  } else if (width < 320 && height < 320) {
    const double k = std::max(320 / width, 320 / height);
    width *= k;
    height *= k;
  }
  return CGSizeMake(width, height);
}

Result<HXPixelSize> HXRectifiedPixelSize(const HXCorners& px, double width, double height,
                                         long ppi, double paperWidth, double paperHeight) {
  if (HXCornersAreDegenerate(px)) return HXScannerProcessingError();

  const double c = (paperWidth > 0 && paperHeight > 0)
                       ? paperWidth / paperHeight
                       : HXEstimatePageAspectRatio(px, width, height);
  if (!std::isfinite(c) || c <= 0) return HXScannerProcessingError();

  const double estimate = (paperWidth > 0 && paperHeight > 0) ? HXEstimatePageAspectRatio(px, width, height) : c;
  const CGSize ef = HXRectifiedOutputSize(px, c, estimate);
  const double e = ef.width, f = ef.height;
  if (!(e > 0 && f > 0) || !std::isfinite(e) || !std::isfinite(f)) return HXScannerProcessingError();

  // A page lying sideways in the photo keeps that orientation, so its long side in the output
  // corresponds to the paper's height.
  const double ratioEF = e / f;
  const bool crossed = (ratioEF > 1 && c < 1) || (ratioEF < 1 && c > 1);
  const double inches = crossed ? paperHeight : paperWidth;
  if (!(inches > 0)) return HXScannerProcessingError();

  const double resolution = e / inches;
  if (!(resolution >= 1) || !std::isfinite(resolution)) return HXScannerProcessingError();
  const long n = static_cast<long>(resolution);
  const float s = static_cast<float>(ppi) / static_cast<float>(n);

  const double w = e * s;
  const double h = f * s;
  // Checked before the cast: a whole-number conversion of a value beyond int is undefined.
  if (!(w >= 1 && h >= 1) || !SKCheckPixelCount(static_cast<int64_t>(std::min(w, 1e9)),
                                                 static_cast<int64_t>(std::min(h, 1e9)))) {
    return HXScannerProcessingError();
  }
  return HXPixelSize{static_cast<int>(w), static_cast<int>(h)};
}
