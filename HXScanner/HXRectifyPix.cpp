#include "HXScanner/HXRectifyPix.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "HXScanner/HXPageGeometry.h"
#include "HXScanner/HXPixConversion.h"
#include "HXScanner/HXScannerError.h"

namespace {

struct PointF {
  float x, y;
};

struct PtaDeleter {
  void operator()(PTA* p) const { ptaDestroy(&p); }
};
using PtaPtr = std::unique_ptr<PTA, PtaDeleter>;

PointF project(const HXProjectiveCoefficients& c, float x, float y) {
  const float den = c[6] * x + c[7] * y + 1.0f;
  return {(c[0] * x + c[1] * y + c[2]) / den, (c[3] * x + c[4] * y + c[5]) / den};
}

bool finite(PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Fills `dst` (W × H words, `dwpl` per row) from `src` (w × h). Row i runs from L (left) to R
// (right), each interpolated between the bottom and top corners; pixel j of the row lies
// (W − 1 − j) W-ths of the way from R toward L.
void warpInto(const l_uint32* src, int w, int h, int swpl, l_uint32* dst, int W, int H, int dwpl,
              PointF tl, PointF tr, PointF br, PointF bl, uint32_t fill, bool inside, uint32_t orMask) {
  const float maxX = static_cast<float>(w - 2), maxY = static_cast<float>(h - 2);
  // Tiles keep the source reads of neighbouring rows close together in the cache (a page lies
  // slanted across the photo, so one output row alone would walk a diagonal of the source).
  constexpr int kTileRows = 32, kTileCols = 256;
  constexpr int kPrefetchRows = 2, kPrefetchStride = 8;
  for (int i0 = 0; i0 < H; i0 += kTileRows) {
    const int i1 = std::min(H, i0 + kTileRows);
    for (int j0 = 0; j0 < W; j0 += kTileCols) {
      const int j1 = std::min(W, j0 + kTileCols);
      for (int i = i0; i < i1; ++i) {
        const float t = static_cast<float>(H - 1 - i) / static_cast<float>(H);
        const PointF left{bl.x + t * (tl.x - bl.x), bl.y + t * (tl.y - bl.y)};
        const PointF right{br.x + t * (tr.x - br.x), br.y + t * (tr.y - br.y)};
        const float stepX = (left.x - right.x) / static_cast<float>(W);
        const float stepY = (left.y - right.y) / static_cast<float>(W);
        l_uint32* out = dst + static_cast<size_t>(i) * dwpl;
        // Nearly every output row starts on source lines no row before it touched, and the
        // slanted walk defeats the hardware prefetcher: ask for a later row's lines now. Only a
        // hint; the sampled positions below are computed as before.
        if (const int ahead = i + kPrefetchRows; ahead < i1) {
          const float ta = static_cast<float>(H - 1 - ahead) / static_cast<float>(H);
          const PointF la{bl.x + ta * (tl.x - bl.x), bl.y + ta * (tl.y - bl.y)};
          const PointF ra{br.x + ta * (tr.x - br.x), br.y + ta * (tr.y - br.y)};
          const float ax = (la.x - ra.x) / static_cast<float>(W), ay = (la.y - ra.y) / static_cast<float>(W);
          for (int j = j0; j < j1; j += kPrefetchStride) {
            const float k = static_cast<float>(W - 1 - j);
            const int sx = std::min(std::max(static_cast<int>(ra.x + k * ax), 0), w - 1);
            const int sy = std::min(std::max(static_cast<int>(ra.y + k * ay), 0), h - 1);
            __builtin_prefetch(src + static_cast<size_t>(sy) * swpl + sx);
          }
        }
        if (inside) {
          // All four corners lie inside, so every position does too, up to rounding at the right
          // and bottom edges: the clamp keeps those reads in the picture.
          for (int j = j0; j < j1; ++j) {
            const float k = static_cast<float>(W - 1 - j);
            const int sx = std::min(std::max(static_cast<int>(right.x + k * stepX + 0.5f), 0), w - 1);
            const int sy = std::min(std::max(static_cast<int>(right.y + k * stepY + 0.5f), 0), h - 1);
            out[j] = src[static_cast<size_t>(sy) * swpl + sx] | orMask;
          }
        } else {
          for (int j = j0; j < j1; ++j) {
            const float k = static_cast<float>(W - 1 - j);
            const float px = right.x + k * stepX;
            const float py = right.y + k * stepY;
            if (!(px >= 0 && py >= 0 && px <= maxX && py <= maxY)) {
              out[j] = fill;
              continue;
            }
            out[j] = src[static_cast<size_t>(static_cast<int>(py + 0.5f)) * swpl + static_cast<int>(px + 0.5f)] | orMask;
          }
        }
      }
    }
  }
}

// Checks the arguments of a warp and projects the output's corner pixels.
Result<std::array<PointF, 4>> warpCorners(const PIX* source, int W, int H, const HXProjectiveCoefficients& c) {
  PIX* pix = const_cast<PIX*>(source);
  if (!pix || pixGetDepth(pix) != 32 || pixGetWidth(pix) < 1 || pixGetHeight(pix) < 1 || W < 1 || H < 1) {
    return HXScannerProcessingError();
  }
  const float wr = static_cast<float>(W - 1), hb = static_cast<float>(H - 1);
  std::array<PointF, 4> corners = {project(c, 0, 0), project(c, wr, 0), project(c, wr, hb), project(c, 0, hb)};
  for (const PointF& p : corners) {
    if (!finite(p)) return HXScannerProcessingError();
  }
  return corners;
}

struct Plan {
  HXPixelSize size;
  HXProjectiveCoefficients coefficients;
  bool inside;
};

Result<Plan> planRectification(const PIX* source, const HXCorners& corners, long ppi, double pw, double ph) {
  HXScannerConfigureLeptonica();
  PIX* pix = const_cast<PIX*>(source);
  if (!pix || pixGetDepth(pix) != 32) return HXScannerProcessingError();
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  const HXCorners px = HXCornersInPixels(corners, w, h);
  auto size = HXRectifiedPixelSize(px, w, h, ppi, pw, ph);
  if (!size) return size.error();
  auto coefficients = HXProjectiveCoefficientsForCorners(px, size->width, size->height);
  if (!coefficients) return coefficients.error();
  bool inside = true;
  for (const CGPoint& p : px) inside = inside && p.x >= 1 && p.x < w && p.y >= 1 && p.y < h;
  return Plan{*size, *coefficients, inside};
}

}  // namespace

Result<HXProjectiveCoefficients> HXProjectiveCoefficientsForCorners(const HXCorners& px, int width, int height) {
  HXScannerConfigureLeptonica();
  PtaPtr output(ptaCreate(4));
  PtaPtr source(ptaCreate(4));
  if (!output || !source) return HXScannerProcessingError();
  const double rect[4][2] = {{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}};
  for (int i = 0; i < 4; ++i) {
    ptaAddPt(output.get(), static_cast<l_float32>(rect[i][0]), static_cast<l_float32>(rect[i][1]));
    ptaAddPt(source.get(), static_cast<l_float32>(px[i].x), static_cast<l_float32>(px[i].y));
  }
  l_float32* vc = nullptr;
  if (getProjectiveXformCoeffs(output.get(), source.get(), &vc) != 0 || !vc) {
    if (vc) lept_free(vc);
    return HXScannerProcessingError();
  }
  HXProjectiveCoefficients c;
  for (int i = 0; i < 8; ++i) c[i] = vc[i];
  lept_free(vc);
  for (float v : c) {
    if (!std::isfinite(v)) return HXScannerProcessingError();
  }
  return c;
}

Result<PixPtr> HXProjectiveWarpSampled(const PIX* source, int width, int height,
                                       const HXProjectiveCoefficients& coefficients, uint32_t fill,
                                       bool allCornersInside) {
  HXScannerConfigureLeptonica();
  auto corners = warpCorners(source, width, height, coefficients);
  if (!corners) return corners.error();
  PixPtr out = SKAdoptPix(pixCreateNoInit(width, height, 32));
  if (!out) return HXScannerProcessingError();
  PIX* src = const_cast<PIX*>(source);
  const auto& [tl, tr, br, bl] = *corners;
  warpInto(pixGetData(src), pixGetWidth(src), pixGetHeight(src), pixGetWpl(src), pixGetData(out.get()), width,
           height, pixGetWpl(out.get()), tl, tr, br, bl, fill, allCornersInside, 0);
  return out;
}

Result<PixPtr> HXRectifyPix(const PIX* pix, const HXCorners& corners, long ppi, double paperWidth,
                            double paperHeight) {
  auto plan = planRectification(pix, corners, ppi, paperWidth, paperHeight);
  if (!plan) return plan.error();
  return HXProjectiveWarpSampled(pix, plan->size.width, plan->size.height, plan->coefficients, kHXRectifyFill,
                                 plan->inside);
}

Result<CGImageRef> HXRectifyPixToCGImage(const PIX* pix, const HXCorners& corners, long ppi, double paperWidth,
                                         double paperHeight) {
  auto plan = planRectification(pix, corners, ppi, paperWidth, paperHeight);
  if (!plan) return plan.error();
  const int W = plan->size.width, H = plan->size.height;
  auto projected = warpCorners(pix, W, H, plan->coefficients);
  if (!projected) return projected.error();
  auto bitmap = Bitmap::createUninitialized(W, H, BitmapFormat::kRGBX);
  if (!bitmap) return HXScannerProcessingError();
  PIX* src = const_cast<PIX*>(pix);
  const auto& [tl, tr, br, bl] = *projected;
  warpInto(pixGetData(src), pixGetWidth(src), pixGetHeight(src), pixGetWpl(src), (*bitmap)->data(), W, H,
           (*bitmap)->wpl(), tl, tr, br, bl, kHXRectifyFill, plan->inside, 0xffu);  // an opaque page
  return std::move(bitmap).value();
}
