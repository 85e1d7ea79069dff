// platform/imageio/Resample.cpp — area-averaging reduction for thumbnails: every source pixel
// contributes by the share of its area that falls under each output pixel, which keeps fine
// detail from aliasing the way point sampling would.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/imageio/Codecs.h"

namespace {

struct Span {
  int first = 0;
  std::vector<float> weights;  // sums to 1
};

std::vector<Span> spans(int src, int dst) {
  std::vector<Span> out(dst);
  const double step = double(src) / dst;
  for (int i = 0; i < dst; ++i) {
    const double a = i * step, b = std::min(double(src), (i + 1) * step);
    const int first = int(std::floor(a)), last = std::min(src - 1, int(std::ceil(b)) - 1);
    out[i].first = first;
    for (int s = first; s <= last; ++s) {
      const double cover = std::min(b, s + 1.0) - std::max(a, double(s));
      out[i].weights.push_back(float(cover / (b - a)));
    }
  }
  return out;
}

}  // namespace

Result<BitmapPtr> SKBitmapScaleArea(const Bitmap& src, int dw, int dh) {
  auto made = Bitmap::createUninitialized(dw, dh, src.format());
  if (!made) return made;
  Bitmap& dst = **made;
  if (dw == src.width() && dh == src.height()) {
    std::memcpy(dst.data(), src.data(), src.byteCount());
    return made;
  }
  const bool alpha = src.hasAlpha();
  const auto xs = spans(src.width(), dw), ys = spans(src.height(), dh);
  // Horizontal pass into premultiplied float rows, then vertical pass per output row.
  std::vector<float> tmp(size_t(dw) * src.height() * 4);
  for (int y = 0; y < src.height(); ++y) {
    const uint32_t* in = src.row(y);
    float* out = &tmp[size_t(y) * dw * 4];
    for (int x = 0; x < dw; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      const Span& sp = xs[x];
      for (size_t k = 0; k < sp.weights.size(); ++k) {
        const uint32_t w = in[sp.first + int(k)];
        const float al = alpha ? float(SKAlpha(w)) / 255.f : 1.f, wt = sp.weights[k] * al;
        r += wt * float(SKRed(w));
        g += wt * float(SKGreen(w));
        b += wt * float(SKBlue(w));
        a += sp.weights[k] * al;
      }
      out[x * 4] = r;
      out[x * 4 + 1] = g;
      out[x * 4 + 2] = b;
      out[x * 4 + 3] = a;
    }
  }
  std::vector<float> acc(size_t(dw) * 4);
  for (int y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.f);
    const Span& sp = ys[y];
    for (size_t k = 0; k < sp.weights.size(); ++k) {
      const float* row = &tmp[size_t(sp.first + int(k)) * dw * 4];
      const float wt = sp.weights[k];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += wt * row[i];
    }
    uint32_t* out = dst.row(y);
    for (int x = 0; x < dw; ++x) {
      const float a = acc[x * 4 + 3];
      auto chan = [&](float v) -> uint32_t {
        const float c = a > 0 ? v / a : 0.f;
        return uint32_t(std::lround(std::min(255.f, std::max(0.f, c))));
      };
      const uint32_t al = alpha ? uint32_t(std::lround(std::min(255.f, a * 255.f))) : 255u;
      out[x] = SKComposeRGBA(chan(acc[x * 4]), chan(acc[x * 4 + 1]), chan(acc[x * 4 + 2]), al);
    }
  }
  return made;
}
