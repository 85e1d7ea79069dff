// platform/imageio/Resample.cpp — area-averaging reduction for thumbnails: every source pixel
// contributes by the share of its area that falls under each output pixel, which keeps fine
// detail from aliasing the way point sampling would.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dispatch/DispatchApply.h"
#include "platform/imageio/Codecs.h"

namespace {

// The source pixels under each output pixel: `count` pixels from `first`, their weights (summing
// to 1) at `offset` in the shared weight list.
struct Spans {
  std::vector<int> first, count, offset;
  std::vector<float> weights;
};

Spans spans(int src, int dst) {
  Spans out;
  out.first.resize(dst);
  out.count.resize(dst);
  out.offset.resize(dst);
  const double step = double(src) / dst;
  for (int i = 0; i < dst; ++i) {
    const double a = i * step, b = std::min(double(src), (i + 1) * step);
    const int first = int(std::floor(a)), last = std::min(src - 1, int(std::ceil(b)) - 1);
    out.first[i] = first;
    out.count[i] = last - first + 1;
    out.offset[i] = int(out.weights.size());
    for (int s = first; s <= last; ++s) {
      const double cover = std::min(b, s + 1.0) - std::max(a, double(s));
      out.weights.push_back(float(cover / (b - a)));
    }
  }
  return out;
}

// lround of a value already clamped to 0…255. From 0.5 up, c + 0.5f is exact or rounds without
// crossing an integer, so truncation gives lround's result; below 0.5 lround gives 0 (where the
// float sum could round 0.5 − 2⁻²⁶ up to 1). Branch-free, so the loops below vectorise.
inline int32_t roundChannel(float c) { return c < 0.5f ? 0 : int32_t(c + 0.5f); }

inline float clampChannel(float c) { return std::min(255.f, std::max(0.f, c)); }

// The horizontal pass of one source row into `out` (C floats per output pixel). With alpha the
// colour sums are premultiplied and the coverage sum is kept as the fourth float; opaque
// pictures have an alpha factor of 1 everywhere, so their coverage sums depend only on the
// column and are formed once (see scale()).
template <bool kAlpha>
void horizontalRow(const uint32_t* in, const Spans& xs, int dw, float* out) {
  constexpr int C = kAlpha ? 4 : 3;
  for (int x = 0; x < dw; ++x) {
    float r = 0, g = 0, b = 0, a = 0;
    const uint32_t* p = in + xs.first[x];
    const float* weights = &xs.weights[xs.offset[x]];
    const int n = xs.count[x];
    for (int k = 0; k < n; ++k) {
      const uint32_t w = p[k];
      if constexpr (kAlpha) {
        const float al = float(SKAlpha(w)) / 255.f, wt = weights[k] * al;
        r += wt * float(SKRed(w));
        g += wt * float(SKGreen(w));
        b += wt * float(SKBlue(w));
        a += weights[k] * al;
      } else {
        r += weights[k] * float(SKRed(w));
        g += weights[k] * float(SKGreen(w));
        b += weights[k] * float(SKBlue(w));
      }
    }
    out[x * C] = r;
    out[x * C + 1] = g;
    out[x * C + 2] = b;
    if constexpr (kAlpha) out[x * C + 3] = a;
  }
}

// Horizontal pass per source row, then a vertical pass per output row, for output rows
// y0 … y1 − 1. The rows of the horizontal pass are made as the vertical pass first needs them and
// kept in a ring only as deep as the tallest row span, so they stay in the cache. Every sum is
// formed in the same order and precision for opaque pictures and pictures with alpha, and an
// output row does not depend on which band it was made in.
template <bool kAlpha>
void scale(const Bitmap& src, Bitmap& dst, const Spans& xs, const Spans& ys, int y0, int y1) {
  constexpr int C = kAlpha ? 4 : 3;
  const int dw = dst.width();
  const int depth = *std::max_element(ys.count.begin(), ys.count.end());
  const size_t rowFloats = size_t(dw) * C;
  std::unique_ptr<float[]> ring(new float[rowFloats * depth]);
  int made = ys.first[y0];  // source rows through the horizontal pass so far
  // Opaque: the coverage sum of each column (its weights times an alpha factor of 1).
  std::vector<float> cover(kAlpha ? 0 : dw);
  if constexpr (!kAlpha) {
    for (int x = 0; x < dw; ++x) {
      float a = 0;
      const float* weights = &xs.weights[xs.offset[x]];
      for (int k = 0; k < xs.count[x]; ++k) a += weights[k] * 1.f;
      cover[x] = a;
    }
  }
  // Opaque: each column's coverage sum repeated for its three channels, so the sums and the
  // divisions below run over one flat array.
  std::vector<float> cover3(kAlpha ? 0 : rowFloats);
  if constexpr (!kAlpha) {
    for (int x = 0; x < dw; ++x) cover3[x * 3] = cover3[x * 3 + 1] = cover3[x * 3 + 2] = cover[x];
  }
  std::vector<float> acc(rowFloats), alpha(kAlpha ? 0 : rowFloats);
  std::vector<int32_t> level(rowFloats);
  for (int y = y0; y < y1; ++y) {
    const int first = ys.first[y], n = ys.count[y];
    for (; made < first + n; ++made) {
      horizontalRow<kAlpha>(src.row(made), xs, dw, &ring[size_t(made % depth) * rowFloats]);
    }
    std::fill(acc.begin(), acc.end(), 0.f);
    if constexpr (!kAlpha) std::fill(alpha.begin(), alpha.end(), 0.f);
    const float* weights = &ys.weights[ys.offset[y]];
    for (int k = 0; k < n; ++k) {
      const float* row = &ring[size_t((first + k) % depth) * rowFloats];
      const float wt = weights[k];
      for (size_t i = 0; i < rowFloats; ++i) acc[i] += wt * row[i];
      if constexpr (!kAlpha) {
        for (size_t i = 0; i < rowFloats; ++i) alpha[i] += wt * cover3[i];
      }
    }
    uint32_t* out = dst.row(y);
    if constexpr (kAlpha) {
      for (int x = 0; x < dw; ++x) {
        const float a = acc[x * C + 3];
        auto chan = [a](float v) { return uint32_t(roundChannel(clampChannel(a > 0 ? v / a : 0.f))); };
        const uint32_t al = uint32_t(roundChannel(std::min(255.f, a * 255.f)));
        out[x] = SKComposeRGBA(chan(acc[x * C]), chan(acc[x * C + 1]), chan(acc[x * C + 2]), al);
      }
    } else {
      const float* __restrict sums = acc.data();
      const float* __restrict covers = alpha.data();
      int32_t* __restrict levels = level.data();
      for (size_t i = 0; i < rowFloats; ++i) {
        const float a = covers[i];
        const float v = sums[i] / (a > 0 ? a : 1.f);
        levels[i] = roundChannel(clampChannel(a > 0 ? v : 0.f));
      }
      for (int x = 0; x < dw; ++x) {
        out[x] = SKComposeRGBA(uint32_t(level[x * 3]), uint32_t(level[x * 3 + 1]), uint32_t(level[x * 3 + 2]), 255u);
      }
    }
  }
}

// Source pixels per band of a banded reduction, and the most bands.
constexpr size_t kPixelsPerBand = 1u << 20;
constexpr int kMaxBands = 4;

}  // namespace

Result<BitmapPtr> SKBitmapScaleArea(const Bitmap& src, int dw, int dh) {
  // A large picture is reduced in bands of rows side by side: the corner editor and detection
  // wait for their pictures. A band repeats at most the one or two source rows it shares with
  // the band above.
  const size_t pixels = size_t(src.width()) * src.height();
  return SKBitmapScaleAreaInBands(src, dw, dh, int(std::min<size_t>(kMaxBands, std::max<size_t>(1, pixels / kPixelsPerBand))));
}

Result<BitmapPtr> SKBitmapScaleAreaInBands(const Bitmap& src, int dw, int dh, int bands) {
  auto made = Bitmap::createUninitialized(dw, dh, src.format());
  if (!made) return made;
  Bitmap& dst = **made;
  if (dw == src.width() && dh == src.height()) {
    std::memcpy(dst.data(), src.data(), src.byteCount());
    return made;
  }
  const Spans xs = spans(src.width(), dw), ys = spans(src.height(), dh);
  bands = std::clamp(bands, 1, std::max(1, dh));
  auto reduceBand = [&](size_t band) {
    const int y0 = int(int64_t(dh) * band / bands), y1 = int(int64_t(dh) * (band + 1) / bands);
    if (src.hasAlpha()) {
      scale<true>(src, dst, xs, ys, y0, y1);
    } else {
      scale<false>(src, dst, xs, ys, y0, y1);
    }
  };
  if (bands == 1) {
    reduceBand(0);
  } else {
    dispatchApply(bands, bands, reduceBand);
  }
  return made;
}
