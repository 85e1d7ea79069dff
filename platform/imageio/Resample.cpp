// platform/imageio/Resample.cpp — area-averaging reduction for thumbnails: every source pixel
// contributes by the share of its area that falls under each output pixel, which keeps fine
// detail from aliasing the way point sampling would.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The opaque reduction four output pixels at a time. Detection and the corner editor wait for a
// 12 MP photo's reduction, and the plain loops above divide and round one channel at a time.
// Every value is formed by the same float operations in the same order as in scale<false>, so the
// pixels are the same bit for bit:
// - every output pixel gets as many horizontal taps as the widest one, the missing ones with
//   weight 0; adding 0 × a channel to a sum of non-negative terms leaves it as it was;
// - rows of the horizontal pass are kept as three planes (R, G, B) instead of interleaved, which
//   changes no sum, and the coverage sum, the same for the three channels, is formed once;
// - the division, clamping and rounding are the lane-wise forms of the scalar ones (max and min
//   as std::max(0, c) and std::min(255, c) treat their operands).
struct PaddedTaps {
  int taps = 0;   // taps per output pixel
  int width = 0;  // output pixels rounded up to a multiple of 4
  std::vector<int32_t> source;  // [tap * width + x]: source column
  std::vector<float> weight;    // [tap * width + x]: its weight, 0 for a padding tap
};

PaddedTaps paddedTaps(const Spans& xs, int dw) {
  PaddedTaps t;
  t.taps = *std::max_element(xs.count.begin(), xs.count.end());
  t.width = (dw + 3) & ~3;
  t.source.assign(size_t(t.taps) * t.width, 0);
  t.weight.assign(size_t(t.taps) * t.width, 0.f);
  for (int x = 0; x < dw; ++x) {
    for (int k = 0; k < t.taps; ++k) {
      const bool real = k < xs.count[x];
      t.source[size_t(k) * t.width + x] = xs.first[x] + (real ? k : xs.count[x] - 1);
      t.weight[size_t(k) * t.width + x] = real ? xs.weights[xs.offset[x] + k] : 0.f;
    }
  }
  return t;
}

void horizontalRowOpaque(const uint32_t* in, const PaddedTaps& t, float* out) {
  const int w = t.width;
  const __m128i byte = _mm_set1_epi32(0xff);
  for (int x = 0; x < w; x += 4) {
    __m128 r = _mm_setzero_ps(), g = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (int k = 0; k < t.taps; ++k) {
      const int32_t* s = &t.source[size_t(k) * w + x];
      const __m128i words = _mm_set_epi32(int(in[s[3]]), int(in[s[2]]), int(in[s[1]]), int(in[s[0]]));
      const __m128 wt = _mm_loadu_ps(&t.weight[size_t(k) * w + x]);
      r = _mm_add_ps(r, _mm_mul_ps(wt, _mm_cvtepi32_ps(_mm_srli_epi32(words, 24))));
      g = _mm_add_ps(g, _mm_mul_ps(wt, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), byte))));
      b = _mm_add_ps(b, _mm_mul_ps(wt, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), byte))));
    }
    _mm_storeu_ps(out + x, r);
    _mm_storeu_ps(out + w + x, g);
    _mm_storeu_ps(out + 2 * w + x, b);
  }
}

// One channel's sums over their coverage, clamped to 0…255 and rounded (roundChannel).
inline __m128i levelsOf(__m128 sums, __m128 cover, __m128 covered) {
  const __m128 v = _mm_and_ps(covered, _mm_div_ps(sums, cover));
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.f));
  const __m128 half = _mm_set1_ps(0.5f);
  return _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(c, half)), _mm_castps_si128(_mm_cmpge_ps(c, half)));
}

void scaleOpaque(const Bitmap& src, Bitmap& dst, const PaddedTaps& t, const Spans& ys, int y0, int y1) {
  const int dw = dst.width(), w = t.width;
  const int depth = *std::max_element(ys.count.begin(), ys.count.end());
  const size_t rowFloats = size_t(w) * 3;
  std::unique_ptr<float[]> ring(new float[rowFloats * depth]);
  int made = ys.first[y0];
  // Each column's coverage sum (its weights times an alpha factor of 1), as in scale<false>.
  std::vector<float> cover(w, 0.f);
  for (int x = 0; x < dw; ++x) {
    float a = 0;
    for (int k = 0; k < t.taps; ++k) a += t.weight[size_t(k) * w + x] * 1.f;
    cover[x] = a;
  }
  std::vector<float> acc(rowFloats), covers(w);
  for (int y = y0; y < y1; ++y) {
    const int first = ys.first[y], n = ys.count[y];
    for (; made < first + n; ++made) horizontalRowOpaque(src.row(made), t, &ring[size_t(made % depth) * rowFloats]);
    std::fill(acc.begin(), acc.end(), 0.f);
    std::fill(covers.begin(), covers.end(), 0.f);
    const float* weights = &ys.weights[ys.offset[y]];
    for (int k = 0; k < n; ++k) {
      const float* __restrict row = &ring[size_t((first + k) % depth) * rowFloats];
      float* __restrict sums = acc.data();
      const float wt = weights[k];
      for (size_t i = 0; i < rowFloats; ++i) sums[i] += wt * row[i];
      float* __restrict cs = covers.data();
      const float* __restrict cv = cover.data();
      for (int i = 0; i < w; ++i) cs[i] += wt * cv[i];
    }
    uint32_t* out = dst.row(y);
    const __m128i opaque = _mm_set1_epi32(0xff);
    for (int x = 0; x < dw; x += 4) {
      const __m128 a = _mm_loadu_ps(&covers[x]);
      const __m128 covered = _mm_cmpgt_ps(a, _mm_setzero_ps());
      const __m128 divisor = _mm_or_ps(_mm_and_ps(covered, a), _mm_andnot_ps(covered, _mm_set1_ps(1.f)));
      const __m128i r = levelsOf(_mm_loadu_ps(&acc[x]), divisor, covered);
      const __m128i g = levelsOf(_mm_loadu_ps(&acc[w + x]), divisor, covered);
      const __m128i b = levelsOf(_mm_loadu_ps(&acc[2 * w + x]), divisor, covered);
      const __m128i words = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 24), _mm_slli_epi32(g, 16)),
                                         _mm_or_si128(_mm_slli_epi32(b, 8), opaque));
      if (x + 4 <= dw) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), words);
      } else {
        alignas(16) uint32_t last[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(last), words);
        for (int i = 0; x + i < dw; ++i) out[x + i] = last[i];
      }
    }
  }
}
#endif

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
#if defined(__SSE2__)
  const PaddedTaps taps = src.hasAlpha() ? PaddedTaps{} : paddedTaps(xs, dw);
#endif
  auto reduceBand = [&](size_t band) {
    const int y0 = int(int64_t(dh) * band / bands), y1 = int(int64_t(dh) * (band + 1) / bands);
    if (src.hasAlpha()) {
      scale<true>(src, dst, xs, ys, y0, y1);
    } else {
#if defined(__SSE2__)
      scaleOpaque(src, dst, taps, ys, y0, y1);
#else
      scale<false>(src, dst, xs, ys, y0, y1);
#endif
    }
  };
  if (bands == 1) {
    reduceBand(0);
  } else {
    dispatchApply(bands, bands, reduceBand);
  }
  return made;
}
