/*
 * Moves and scales images by finding, for each output pixel, the source pixels that feed it. An
 * affine transform either reuses the bitmap (whole-pixel move), copies pixel words (a quarter
 * turn, for one) or blends four neighbours, while scaling runs a horizontal and then a vertical
 * Lanczos pass. The blending paths start from CIRealizeBacking and return images without pending
 * stages; the other paths pass the stages on. Bitmap rows count downwards while the plane's y
 * points up, so source rows are measured from the image's top edge.
 */
#include "platform/coreimage/CIResample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/coreimage/CIColorMath.h"

namespace {

NSError resampleError(const char* message) { return NSError(kSKGraphicsErrorDomain, SKGraphicsDrawingFailed, message); }

// Snaps a coefficient within rounding of -1, 0 or 1 (cos(π/2) is not exactly 0 in doubles).
bool snapUnit(double v, int* out) {
  // When nothing matches, *out stays unwritten, so callers may read it only after a true result.
  for (int k = -1; k <= 1; ++k) {
    if (std::fabs(v - k) < 1e-9) {
      *out = k;
      return true;
    }
  }
  return false;
}

bool nearWhole(double v) { return std::fabs(v - std::round(v)) < 1e-6; }

// Linear-light premultiplied RGBA of one pixel word.
struct Premul {
  float r, g, b, a;
};

// Without alpha the pixel counts as opaque whatever its fourth byte holds. Colour is multiplied by
// alpha after the sRGB curve is removed, so a fully transparent pixel adds no colour to a blend.
Premul toPremul(uint32_t word, bool alpha) {
  const float a = alpha ? SKAlpha(word) / 255.0f : 1.0f;
  return {CISRGBToLinear(SKRed(word)) * a, CISRGBToLinear(SKGreen(word)) * a, CISRGBToLinear(SKBlue(word)) * a, a};
}

uint32_t fromPremul(float r, float g, float b, float a, bool alpha) {
  if (!alpha) return SKComposeRGBA(CILinearToSRGB(r), CILinearToSRGB(g), CILinearToSRGB(b), 255);
  // Zero alpha leaves no colour to recover and would divide by zero below; the negated test also
  // catches NaN.
  if (!(a > 0)) return 0;
  const float inv = 1.0f / a;
  // Alpha is stored linearly, without the sRGB curve: 0.5 gives 127.5, which rounds to 128.
  const uint32_t a8 = static_cast<uint32_t>(std::lround(std::min(a, 1.0f) * 255));
  return SKComposeRGBA(CILinearToSRGB(r * inv), CILinearToSRGB(g * inv), CILinearToSRGB(b * inv), a8);
}

// Walks the output and maps each pixel centre back through the inverse, so no output pixel is left
// unset. For a 5 × 3 image at the origin turned clockwise, `out` is (0, -5, 3, 5); its top-left
// centre (0.5, -0.5) maps back to (0.5, 0.5), which is column 0, row floor(3 - 0.5) = 2, the
// source's bottom-left pixel.
Result<CIImage> rearrange(const CIImage& image, CGAffineTransform t, CGRect out) {
  const CGImageRef& src = image.backing();
  const int sw = src->width(), sh = src->height();
  const int W = static_cast<int>(std::lround(out.size.width)), H = static_cast<int>(std::lround(out.size.height));
  auto bitmap = Bitmap::createUninitialized(W, H, src->format());
  if (!bitmap) return bitmap.error();
  const CGAffineTransform inv = CGAffineTransformInvert(t);
  const CGPoint o = image.origin();
  const double top = o.y + sh;
  for (int row = 0; row < H; ++row) {
    uint32_t* dst = (*bitmap)->row(row);
    for (int col = 0; col < W; ++col) {
      // Pixel centres map onto pixel centres, so rounding finds the one source pixel.
      const CGPoint q{out.origin.x + col + 0.5, out.origin.y + out.size.height - row - 0.5};
      const CGPoint p = CGPointApplyAffineTransform(q, inv);
      // The clamp keeps the index inside the bitmap, since pixel() is given no other bounds check
      // here.
      const int sx = std::clamp(static_cast<int>(std::floor(p.x - o.x)), 0, sw - 1);
      const int sy = std::clamp(static_cast<int>(std::floor(top - p.y)), 0, sh - 1);
      dst[col] = src->pixel(sx, sy);
    }
  }
  return CIImage(std::move(bitmap).value(), out.origin, image.colorStages());
}

Result<CIImage> resampleBilinear(const CIImage& image, CGAffineTransform t) {
  // The result is returned with an empty stage list, so adjustments not applied at this point
  // would be lost.
  auto realized = CIRealizeBacking(image);
  if (!realized) return realized.error();
  const CGImageRef& src = *realized;
  const int sw = src->width(), sh = src->height();
  const bool srcAlpha = src->hasAlpha();
  const CGRect out = CGRectIntegral(CGRectApplyAffineTransform(image.extent(), t));
  const int64_t W = static_cast<int64_t>(out.size.width), H = static_cast<int64_t>(out.size.height);
  // Checked on the 64-bit sizes, before they are narrowed to int for the bitmap.
  if (auto ok = SKCheckPixelCount(W, H); !ok) return ok.error();
  // Has alpha even for an opaque source, because a turned picture leaves the corners of its
  // bounding box uncovered.
  auto bitmap = Bitmap::createUninitialized(static_cast<int>(W), static_cast<int>(H), BitmapFormat::kRGBA);
  if (!bitmap) return bitmap.error();
  const CGAffineTransform inv = CGAffineTransformInvert(t);
  const CGPoint o = image.origin();
  const double top = o.y + sh;
  auto sample = [&](int x, int y) -> Premul {
    // Neighbours outside the source count as transparent, so edges fade out instead of repeating
    // the border pixel.
    if (x < 0 || y < 0 || x >= sw || y >= sh) return {0, 0, 0, 0};
    return toPremul(src->pixel(x, y), srcAlpha);
  };
  for (int row = 0; row < H; ++row) {
    uint32_t* dst = (*bitmap)->row(row);
    for (int col = 0; col < W; ++col) {
      const CGPoint q{out.origin.x + col + 0.5, out.origin.y + out.size.height - row - 0.5};
      const CGPoint p = CGPointApplyAffineTransform(q, inv);
      // Subtracting 0.5 measures from pixel centres: a point 2.5 from the left edge gives u = 2
      // and fx = 0, so column 2 alone counts, while 3.0 gives u = 2.5 and mixes columns 2 and 3
      // equally.
      const double u = p.x - o.x - 0.5, v = top - p.y - 0.5;
      const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
      const float fx = static_cast<float>(u - x0), fy = static_cast<float>(v - y0);
      const Premul s00 = sample(x0, y0), s10 = sample(x0 + 1, y0), s01 = sample(x0, y0 + 1), s11 = sample(x0 + 1, y0 + 1);
      auto mix = [&](float a, float b, float c, float d) {
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
      };
      dst[col] = fromPremul(mix(s00.r, s10.r, s01.r, s11.r), mix(s00.g, s10.g, s01.g, s11.g),
                            mix(s00.b, s10.b, s01.b, s11.b), mix(s00.a, s10.a, s01.a, s11.a), true);
    }
  }
  return CIImage(std::move(bitmap).value(), out.origin, {});
}

// Weights of one output sample of a 1-D Lanczos-3 resampling.
struct Tap {
  int first = 0;
  std::vector<float> weights;
};

// The centre is handled apart because the formula would be 0/0 there. The kernel dips below zero,
// for example to about -0.135 at x = 1.5, so weighted sums can overshoot the input range.
double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1;
  if (x >= 3) return 0;
  const double px = std::numbers::pi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Lists for each output sample the first source index and the weights from there on. Both passes
// of the scaler use it, once for columns and once for rows.
std::vector<Tap> taps(int inSize, int outSize, double factor) {
  // Shrinking widens the kernel by the reduction so that it also filters out what the coarser
  // grid cannot hold.
  const double stretch = factor < 1 ? 1 / factor : 1;
  const double support = 3 * stretch;
  std::vector<Tap> result(outSize);
  for (int i = 0; i < outSize; ++i) {
    // Maps the output centre into source indices. At factor 0.5, sample 0 has its centre at 0.5,
    // midway between source pixels 0 and 1; support is 6, so the range is cut to 0…6.
    const double centre = (i + 0.5) / factor - 0.5;
    const int first = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
    const int last = std::min(inSize - 1, static_cast<int>(std::ceil(centre + support)) - 1);
    Tap& tap = result[i];
    tap.first = first;
    double sum = 0;
    for (int k = first; k <= last; ++k) {
      const double w = lanczos3((k - centre) / stretch);
      tap.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (tap.weights.empty()) {
      tap.first = std::clamp(static_cast<int>(std::lround(centre)), 0, inSize - 1);
      tap.weights.push_back(1);
      sum = 1;
    }
    // Dividing by the sum keeps flat colour unchanged, also at the borders where part of the
    // kernel is cut off.
    for (float& w : tap.weights) w = static_cast<float>(w / sum);
  }
  return result;
}

}  // namespace

Result<CIImage> CIAffineTransformImage(const CIImage& image, CGAffineTransform t) {
  if (image.isEmpty()) return resampleError("CIAffineTransform has no input image");
  const double det = t.a * t.d - t.b * t.c;
  for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) {
    if (!std::isfinite(v)) return resampleError("CIAffineTransform needs a finite transform");
  }
  if (std::fabs(det) < 1e-12) return resampleError("CIAffineTransform needs an invertible transform");

  const CGRect out = CGRectApplyAffineTransform(image.extent(), t);
  int m[4];
  // The && chain ensures that `m` is read only after all four entries have been written.
  const bool unitMatrix = snapUnit(t.a, &m[0]) && snapUnit(t.b, &m[1]) && snapUnit(t.c, &m[2]) && snapUnit(t.d, &m[3]) &&
                          std::abs(m[0] * m[3] - m[1] * m[2]) == 1;
  // A move by half a pixel passes the matrix test but lands between pixels, so it goes on to the
  // bilinear path.
  if (unitMatrix && nearWhole(out.origin.x) && nearWhole(out.origin.y)) {
    CGRect snapped = CGRectMake(std::round(out.origin.x), std::round(out.origin.y), std::round(out.size.width),
                                std::round(out.size.height));
    if (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1) {
      // A whole-pixel move: the same picture at a new place.
      return CIImage(image.backing(), snapped.origin, image.colorStages());
    }
    // Uses the snapped entries so that residues such as cos(π/2) do not shift the mapped pixel
    // centres.
    const CGAffineTransform exact{double(m[0]), double(m[1]), double(m[2]), double(m[3]), t.tx, t.ty};
    return rearrange(image, exact, snapped);
  }
  return resampleBilinear(image, t);
}

Result<CIImage> CILanczosScaleImage(const CIImage& image, float scale, float aspectRatio) {
  if (image.isEmpty()) return resampleError("CILanczosScaleTransform has no input image");
  // Written as negated comparisons so that NaN is refused as well.
  if (!(scale > 0) || !(aspectRatio > 0) || !std::isfinite(scale) || !std::isfinite(aspectRatio)) {
    return resampleError("CILanczosScaleTransform needs a positive scale and aspect ratio");
  }
  auto realized = CIRealizeBacking(image);
  if (!realized) return realized.error();
  const CGImageRef& src = *realized;
  const int sw = src->width(), sh = src->height();
  const double fx = static_cast<double>(scale) * aspectRatio, fy = scale;
  // A side that would round to nothing is raised to one pixel: width 3 at scale 0.1 gives 0.3,
  // then 0, then 1.
  const double wd = std::max(1.0, std::round(sw * fx)), hd = std::max(1.0, std::round(sh * fy));
  // Bounds the doubles first, because converting one beyond the range of int64_t is undefined.
  if (wd > 1e9 || hd > 1e9) return NSError(kSKGraphicsErrorDomain, SKGraphicsTooManyPixels, "Scaled image too large");
  if (auto ok = SKCheckPixelCount(static_cast<int64_t>(wd), static_cast<int64_t>(hd)); !ok) return ok.error();
  const int W = static_cast<int>(wd), H = static_cast<int>(hd);
  const bool alpha = src->hasAlpha();

  // Horizontal pass into linear premultiplied floats, then vertical pass into the result.
  const std::vector<Tap> tx = taps(sw, W, static_cast<double>(W) / sw);
  const std::vector<Tap> ty = taps(sh, H, static_cast<double>(H) / sh);
  // Holds the picture at its new width but still its old height, four floats per pixel.
  std::vector<float> mid(static_cast<size_t>(W) * sh * 4);
  std::vector<Premul> line(sw);
  for (int y = 0; y < sh; ++y) {
    const uint32_t* in = src->row(y);
    for (int x = 0; x < sw; ++x) line[x] = toPremul(in[x], alpha);
    float* o = &mid[static_cast<size_t>(y) * W * 4];
    for (int x = 0; x < W; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      const Tap& tap = tx[x];
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const Premul& p = line[tap.first + k];
        const float w = tap.weights[k];
        r += w * p.r, g += w * p.g, b += w * p.b, a += w * p.a;
      }
      o[4 * x] = r, o[4 * x + 1] = g, o[4 * x + 2] = b, o[4 * x + 3] = a;
    }
  }
  auto bitmap = Bitmap::createUninitialized(W, H, alpha ? BitmapFormat::kRGBA : BitmapFormat::kRGBX);
  if (!bitmap) return bitmap.error();
  // One output row is built by adding whole weighted rows of `mid`, so it must be cleared for each
  // row.
  std::vector<float> acc(static_cast<size_t>(W) * 4);
  for (int y = 0; y < H; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Tap& tap = ty[y];
    for (size_t k = 0; k < tap.weights.size(); ++k) {
      const float w = tap.weights[k];
      const float* row = &mid[static_cast<size_t>(tap.first + k) * W * 4];
      for (int i = 0; i < W * 4; ++i) acc[i] += w * row[i];
    }
    uint32_t* out = (*bitmap)->row(y);
    for (int x = 0; x < W; ++x) {
      // Negative weights can push alpha outside 0…1, so it is clamped before the colour is divided
      // by it.
      out[x] = fromPremul(acc[4 * x], acc[4 * x + 1], acc[4 * x + 2], std::clamp(acc[4 * x + 3], 0.0f, 1.0f), alpha);
    }
  }
  const CGPoint o = image.origin();
  // The origin follows the requested scale, not the factor derived from the rounded size.
  return CIImage(std::move(bitmap).value(), CGPointMake(std::round(o.x * fx), std::round(o.y * fy)), {});
}
