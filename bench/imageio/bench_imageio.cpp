// bench/imageio — our JPEG paths beside the same work done by calling libjpeg-turbo (TurboJPEG
// API) directly, on a 4032 × 3024 picture the benchmark makes itself. Compare each "Ours" line
// with its "Direct" line from the same run.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

#include "platform/imageio/ImageIO.h"

namespace {

constexpr int kW = 4032, kH = 3024;

// A photo-like picture: smooth gradients with fine texture, so the entropy coder has work.
const BitmapPtr& picture() {
  static BitmapPtr b = [] {
    auto bm = *Bitmap::create(kW, kH, BitmapFormat::kRGBX);
    uint32_t seed = 1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t n = (seed >> 16) & 15;
        bm->setPixel(x, y, SKComposeRGBA((x * 255 / kW + n) & 255, (y * 255 / kH + n) & 255, ((x + y) / 32 + n) & 255, 255));
      }
    return bm;
  }();
  return b;
}

// The test photo as a camera writes it: quality 0.85, EXIF orientation 6 (UIImage "right").
const std::vector<uint8_t>& jpeg() {
  static std::vector<uint8_t> j = *SKEncodeJPEG(*picture(), 0.85, UIImageOrientationRight);
  return j;
}

void BM_FullDecode_Ours(benchmark::State& state) {
  auto src = *CGImageSource::createWithData(jpeg());
  for (auto _ : state) benchmark::DoNotOptimize(*src->createImage());
}

void BM_FullDecode_Direct(benchmark::State& state) {
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    int w, h, sub, cs;
    tjDecompressHeader3(tj, jpeg().data(), jpeg().size(), &w, &h, &sub, &cs);
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
    tjDecompress2(tj, jpeg().data(), jpeg().size(), out, w, 0, h, TJPF_ABGR, 0);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  tjDestroy(tj);
}

void BM_QuarterDecode_Ours(benchmark::State& state) {
  auto src = *CGImageSource::createWithData(jpeg());
  for (auto _ : state) benchmark::DoNotOptimize(*src->createImageScaled(4));
}

void BM_QuarterDecode_Direct(benchmark::State& state) {
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    const int w = (kW + 3) / 4, h = (kH + 3) / 4;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
    tjDecompress2(tj, jpeg().data(), jpeg().size(), out, w, 0, h, TJPF_ABGR, 0);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  tjDestroy(tj);
}

// Thumbnail of 1008 pixels, turned upright by the file's orientation (read from the file each
// time: the source is opened inside the loop).
void BM_OrientedThumbnail_Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto src = *CGImageSource::createWithData(jpeg());
    benchmark::DoNotOptimize(*src->createThumbnail({.maxPixelSize = 1008, .withTransform = true}));
  }
}

// The same by hand: scaled decode through TurboJPEG, then a quarter turn clockwise.
void BM_OrientedThumbnail_Direct(benchmark::State& state) {
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    std::vector<uint8_t> copy = jpeg();  // ours keeps its own copy of the bytes too
    const int w = (kW + 3) / 4, h = (kH + 3) / 4;
    auto* out = static_cast<uint32_t*>(std::malloc(size_t(w) * h * 4));
    tjDecompress2(tj, copy.data(), copy.size(), reinterpret_cast<unsigned char*>(out), w, 0, h, TJPF_ABGR, 0);
    auto* turned = static_cast<uint32_t*>(std::malloc(size_t(w) * h * 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) turned[size_t(x) * h + (h - 1 - y)] = out[size_t(y) * w + x];
    benchmark::DoNotOptimize(turned);
    std::free(out);
    std::free(turned);
  }
  tjDestroy(tj);
}

void BM_Encode085_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(*SKEncodeJPEG(*picture(), 0.85));
}

void BM_Encode085_Direct(benchmark::State& state) {
  tjhandle tj = tjInitCompress();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, reinterpret_cast<const unsigned char*>(picture()->data()), kW, 0, kH, TJPF_ABGR, &out, &size,
                TJSAMP_420, 85, 0);
    std::vector<uint8_t> bytes(out, out + size);  // ours hands back an owned vector too
    benchmark::DoNotOptimize(bytes.data());
    tjFree(out);
  }
  tjDestroy(tj);
}

}  // namespace

BENCHMARK(BM_FullDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecode_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterDecode_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrientedThumbnail_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrientedThumbnail_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode085_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode085_Direct)->Unit(benchmark::kMillisecond);
