// Scanner image core: one photographed page from decode to the three JPEGs, against the floor
// (decoding the photo and encoding the page alone) and OpenCV's nearest-neighbour warp, plus the
// PDF writer's overhead and growth. Every figure is meant to be read against its peer in the
// same run; single-threaded throughout (OpenCV is pinned to one thread).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <random>

#include "HXScanner/HXEnhanceImage.h"
#include "HXScanner/HXPageGeometry.h"
#include "HXScanner/HXPixConversion.h"
#include "HXScanner/HXRectifyPix.h"
#include "HXScanner/PDFCreator.h"
#include "platform/imageio/ImageIO.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPhotoWidth = 4032, kPhotoHeight = 3024;
constexpr long kPPI = 200;
constexpr double kQuality = 0.3;  // the scanner's default JPEG compression
// A page lying in the photo in perspective, in unit coordinates of the upright photo.
const HXCorners kCorners = {CGPointMake(0.22, 0.08), CGPointMake(0.80, 0.12), CGPointMake(0.76, 0.93),
                            CGPointMake(0.18, 0.88)};

// A photo-like picture: a textured desk with a lit page carrying lines of "text", sensor noise,
// encoded as a camera would (quality 0.9).
const std::vector<uint8_t>& photoJPEG() {
  static const std::vector<uint8_t> jpeg = [] {
    auto bitmap = Bitmap::create(kPhotoWidth, kPhotoHeight);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 4);
    const HXCorners px = HXCornersInPixels(kCorners, kPhotoWidth, kPhotoHeight);
    auto inside = [&](double x, double y) {
      for (int i = 0; i < 4; ++i) {
        const CGPoint a = px[i], b = px[(i + 1) % 4];
        if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0) return false;
      }
      return true;
    };
    for (int y = 0; y < kPhotoHeight; ++y) {
      for (int x = 0; x < kPhotoWidth; ++x) {
        float r, g, b;
        if (inside(x, y)) {
          const float light = 235 - 30.0f * x / kPhotoWidth;
          const bool ink = (y / 18) % 3 == 0 && ((x / 9) % 7) != 0 && ((y % 18) > 5);
          r = g = b = ink ? 40 : light;
        } else {
          r = 110 + 20 * std::sin(x * 0.01f), g = 80, b = 60 + 15 * std::cos(y * 0.013f);
        }
        auto c = [&](float v) { return static_cast<uint32_t>(std::clamp(v + noise(rng), 0.0f, 255.0f)); };
        (*bitmap)->setPixel(x, y, SKComposeRGBA(c(r), c(g), c(b), 255));
      }
    }
    return *SKEncodeJPEG(**bitmap, 0.9);
  }();
  return jpeg;
}

CGImageRef decodedPhoto() {
  static const CGImageRef photo = *SKDecodeImage(photoJPEG().data(), photoJPEG().size());
  return photo;
}

CGImageRef rectify(const CGImageRef& photo) {
  auto pix = pixFromBitmap(photo);
  return *HXRectifyPixToCGImage(pix->get(), kCorners, kPPI, 8.5, 11);
}

const CGImageRef& rectifiedPage() {
  static const CGImageRef page = rectify(decodedPhoto());
  return page;
}

// The display and preview copies: decoded straight to their reduced size from the full file.
void encodeThreeJPEGs(const Bitmap& page, benchmark::State& state) {
  auto full = SKEncodeJPEG(page, kQuality);
  auto source = CGImageSource::createWithData(*full);
  for (double maxSide : {1024.0, 512.0}) {
    SKThumbnailOptions options;
    options.maxPixelSize = maxSide;
    options.withTransform = true;
    auto copy = (*source)->createThumbnail(options);
    auto jpeg = SKEncodeJPEG(**copy, kQuality);
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["full_bytes"] = static_cast<double>(full->size());
}

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SKDecodeImage(photoJPEG().data(), photoJPEG().size()));
}

void BM_Rectify(benchmark::State& state) {
  const CGImageRef photo = decodedPhoto();
  for (auto _ : state) benchmark::DoNotOptimize(rectify(photo));
  state.counters["width"] = rectifiedPage()->width();
  state.counters["height"] = rectifiedPage()->height();
}

void BM_Enhance(benchmark::State& state) {
  UIImagePtr page = UIImage::imageWithCGImage(rectifiedPage());
  for (auto _ : state) benchmark::DoNotOptimize(HXEnhanceImage(page, static_cast<int>(state.range(0)), {100, 210}));
}

void BM_EncodeThreeJPEGs(benchmark::State& state) {
  for (auto _ : state) encodeThreeJPEGs(*rectifiedPage(), state);
}

// The floor: the photo decoded and the page encoded, nothing in between.
void BM_Floor(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(SKDecodeImage(photoJPEG().data(), photoJPEG().size()));
    benchmark::DoNotOptimize(SKEncodeJPEG(*rectifiedPage(), kQuality));
  }
}

void BM_WholePage(benchmark::State& state) {
  for (auto _ : state) {
    CGImageRef photo = *SKDecodeImage(photoJPEG().data(), photoJPEG().size());
    CGImageRef page = rectify(photo);
    photo.reset();
    auto enhanced = HXEnhanceImage(UIImage::imageWithCGImage(page), HXProcessingOptionDocument, {100, 210});
    encodeThreeJPEGs(*(*enhanced)->CGImage(), state);
  }
}

// The warp alone, ours and OpenCV's, on the same photo, corners and output size.
void BM_WarpOurs(benchmark::State& state) {
  auto pix = pixFromBitmap(decodedPhoto());
  const HXCorners px = HXCornersInPixels(kCorners, kPhotoWidth, kPhotoHeight);
  const int W = rectifiedPage()->width(), H = rectifiedPage()->height();
  auto c = HXProjectiveCoefficientsForCorners(px, W, H);
  for (auto _ : state) benchmark::DoNotOptimize(HXProjectiveWarpSampled(pix->get(), W, H, *c, kHXRectifyFill, true));
}

void BM_WarpOpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const CGImageRef photo = decodedPhoto();
  cv::Mat src(photo->height(), photo->width(), CV_8UC4, photo->data());
  const HXCorners px = HXCornersInPixels(kCorners, kPhotoWidth, kPhotoHeight);
  const int W = rectifiedPage()->width(), H = rectifiedPage()->height();
  cv::Point2f from[4], to[4] = {{0, 0}, {float(W), 0}, {float(W), float(H)}, {0, float(H)}};
  for (int i = 0; i < 4; ++i) from[i] = cv::Point2f(float(px[i].x), float(px[i].y));
  const cv::Mat m = cv::getPerspectiveTransform(from, to);
  cv::Mat dst;
  for (auto _ : state) {
    cv::warpPerspective(src, dst, m, cv::Size(W, H), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(255, 0, 0, 0));
    benchmark::DoNotOptimize(dst.data);
  }
}

// The PDF writer: time per page count, and bytes beyond the JPEGs it embeds.
void BM_PDF(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("scanner_bench_pdf_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string jpegPath = (dir / "page.jpg").string();
  auto jpeg = SKEncodeJPEG(*rectifiedPage(), kQuality);
  (void)SKWriteFileAtomically(jpegPath, jpeg->data(), jpeg->size());
  const int pages = static_cast<int>(state.range(0));
  std::vector<HXPDFPageDictionary> list(pages, HXPDFPageDictionary{{"path", jpegPath}, {"width", 8.5}, {"orientation", 0}});
  const std::string out = (dir / "doc.pdf").string();
  for (auto _ : state) {
    (void)PDFCreator::sharedPDFCreator().createHaruPDFDocumentWithFilenameAndPagesPasswordTags(out, list, std::nullopt,
                                                                                              std::nullopt);
  }
  const double overhead = static_cast<double>(fs::file_size(out)) - static_cast<double>(pages) * jpeg->size();
  state.counters["overhead_bytes_per_page"] = overhead / pages;
  state.counters["pages"] = pages;
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rectify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enhance)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeThreeJPEGs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpOpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PDF)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The test photo and the page are made before any timing starts.
  (void)rectifiedPage();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
