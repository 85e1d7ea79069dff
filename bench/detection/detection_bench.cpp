// bench/detection/detection_bench.cpp — speed of page detection on one core.
//   Video: the camera's live request on 1280×720 frames (the rectangle request plus the choice
//   of the largest), beside its floor (reducing the frame by area averaging, which any detector
//   at this size must do) and its peer (the textbook pipeline on the same frame).
//   Still: the file detector on a 12 MP JPEG, reduced decode included, beside its floor (the
//   reduced decode alone).
//   Scanner's still image: the corner editor's detection on the 12 MP file (decode and 1600-px
//   picture included), and its detector alone on 1600-px pictures of the second generator,
//   beside the same detector with the camera's settings on the same pictures, and the still
//   image's learned detection (the page segmenter's network alone, the corner refiner alone, and
//   the whole of it with the line detector and the refits) on the same pictures.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <unistd.h>

#include "HXCamera/HXCameraSessionManager.h"
#include "HXCamera/VisionRectangleDetector.h"
#include "HXScanner/HXSelectCornersViewController.h"
#include "bench/detection/FieldScenes.h"
#include "bench/detection/BenchSupport.h"
#include "platform/imageio/ImageIO.h"
#include "platform/locale/NSBundle.h"
#include "platform/vision/SKCornerRefiner.h"
#include "platform/vision/SKPageDetector.h"
#include "platform/vision/SKPageSegmenter.h"

namespace {

struct Frames {
  std::vector<BitmapPtr> bitmaps;
  std::vector<cv::Mat> bgr;
  Frames() {
    for (int i = 0; i < 8; ++i) {
      Scene s = generateScene(7, static_cast<SceneClass>(i % kSceneClassCount), i, 1280, 720);
      cv::Mat frame = s.upright;
      if (frame.cols != 1280) cv::resize(frame, frame, cv::Size(1280, 720));  // portrait scenes
      bgr.push_back(frame);
      bitmaps.push_back(bitmapFromBGR(frame));
    }
  }
};
const Frames& frames() {
  static Frames f;
  return f;
}

std::string stillPath() {
  static std::string path = [] {
    Scene s = generateScene(11, SceneClass::kTextured, 0, 4032, 3024);
    s.orientation = 0;
    s.jpegQuality = 90;
    std::string p = (std::filesystem::temp_directory_path() / ("skanvo-still-" + std::to_string(::getpid()) + ".jpg")).string();
    writeSceneJPEG(s, p);
    return p;
  }();
  return path;
}

void BM_VideoFrameRequest(benchmark::State& state) {
  const Frames& f = frames();
  size_t i = 0;
  for (auto _ : state) {
    const BitmapPtr& frame = f.bitmaps[i++ % f.bitmaps.size()];
    VNImageRequestHandler handler(frame);
    std::optional<Quadrilateral> found;
    VisionRectangleDetector::completeImageRequest(handler, frame->width(), frame->height(),
                                                  [&](std::optional<Quadrilateral> q) { found = q; });
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_VideoFrameRequest)->Unit(benchmark::kMillisecond);

void BM_VideoFrameFloorReduce(benchmark::State& state) {
  const Frames& f = frames();
  size_t i = 0;
  for (auto _ : state) {
    const BitmapPtr& frame = f.bitmaps[i++ % f.bitmaps.size()];
    // The same whole-number area reduction the detector starts with.
    cv::Mat m(frame->height(), frame->width(), CV_8UC4, frame->data()), small;
    cv::resize(m(cv::Rect(0, 0, frame->width() / 3 * 3, frame->height() / 3 * 3)), small,
               cv::Size(frame->width() / 3, frame->height() / 3), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(small.data);
  }
}
BENCHMARK(BM_VideoFrameFloorReduce)->Unit(benchmark::kMillisecond);

void BM_VideoFramePeerTextbook(benchmark::State& state) {
  const Frames& f = frames();
  size_t i = 0;
  for (auto _ : state) {
    auto q = textbookDetect(f.bgr[i++ % f.bgr.size()]);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_VideoFramePeerTextbook)->Unit(benchmark::kMillisecond);

void BM_Still12MPFile(benchmark::State& state) {
  std::string path = stillPath();
  for (auto _ : state) {
    auto q = HXCameraSessionManager::getQuadrilateral(URL::fileURLWithPath(path));
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_Still12MPFile)->Unit(benchmark::kMillisecond);

void BM_Still12MPFloorReducedDecode(benchmark::State& state) {
  std::string path = stillPath();
  for (auto _ : state) {
    auto source = CGImageSource::createWithPath(path);
    auto bm = (*source)->createImageScaled(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(bm);
  }
}
BENCHMARK(BM_Still12MPFloorReducedDecode)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_StillImageEditorOn12MPFile(benchmark::State& state) {
  std::string path = stillPath();
  for (auto _ : state) {
    auto corners = HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(URL::fileURLWithPath(path), std::nullopt);
    benchmark::DoNotOptimize(corners);
  }
}
// CPU time of every thread: the reductions and the network run beside the calling thread.
BENCHMARK(BM_StillImageEditorOn12MPFile)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

const std::vector<BitmapPtr>& stillPictures() {
  static std::vector<BitmapPtr> pictures = [] {
    std::vector<BitmapPtr> out;
    for (int i = 0; i < 8; ++i) {
      Scene s = generateFieldScene(7, static_cast<FieldClass>(i % kFieldClassCount), i, 1600);
      out.push_back(bitmapFromBGR(s.upright));
    }
    return out;
  }();
  return pictures;
}

// Arg 1: the still image's settings; 0: the camera's (the peer).
void BM_StillImageDetector1600(benchmark::State& state) {
  const auto& pictures = stillPictures();
  SKPageDetectorSettings settings = state.range(0) ? SKStillImageSettings() : SKPageDetectorSettings{};
  size_t i = 0;
  for (auto _ : state) {
    auto pages = SKDetectPages(*pictures[i++ % pictures.size()], settings);
    benchmark::DoNotOptimize(pages);
  }
}
BENCHMARK(BM_StillImageDetector1600)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

std::shared_ptr<SKPageSegmenter> segmenter() {
  static std::shared_ptr<SKPageSegmenter> s = [] {
    auto path = NSBundle::mainBundle()->pathForResource("SKPageSegmenter", "onnx");
    auto loaded = SKPageSegmenter::load(path ? path->string() : "SKPageSegmenter.onnx");
    return loaded ? *loaded : nullptr;
  }();
  return s;
}

// The network alone on the same pictures (squeezing included).
void BM_StillImageSegmenterNetwork1600(benchmark::State& state) {
  const auto& pictures = stillPictures();
  auto net = segmenter();
  if (!net) return state.SkipWithError("no page segmenter among the resources");
  size_t i = 0;
  for (auto _ : state) {
    auto map = net->probability(*pictures[i++ % pictures.size()]);
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_StillImageSegmenterNetwork1600)->Unit(benchmark::kMillisecond);

std::shared_ptr<SKCornerRefiner> refiner() {
  static std::shared_ptr<SKCornerRefiner> r = [] {
    auto path = NSBundle::mainBundle()->pathForResource("SKCornerRefiner", "onnx");
    auto loaded = SKCornerRefiner::load(path ? path->string() : "SKCornerRefiner.onnx");
    return loaded ? *loaded : nullptr;
  }();
  return r;
}

// The corner refiner alone on the same pictures, one look at the four corners of a page in the
// middle of each (patches included).
void BM_StillImageCornerRefiner1600(benchmark::State& state) {
  const auto& pictures = stillPictures();
  auto net = refiner();
  if (!net) return state.SkipWithError("no corner refiner among the resources");
  size_t i = 0;
  for (auto _ : state) {
    const Bitmap& picture = *pictures[i++ % pictures.size()];
    const double w = picture.width(), h = picture.height();
    auto corners = net->refine(picture, {CGPointMake(0.3 * w, 0.2 * h), CGPointMake(0.75 * w, 0.25 * h),
                                         CGPointMake(0.7 * w, 0.8 * h), CGPointMake(0.25 * w, 0.75 * h)});
    benchmark::DoNotOptimize(corners);
  }
}
BENCHMARK(BM_StillImageCornerRefiner1600)->Unit(benchmark::kMillisecond);

// What the corner editor runs on its 1600-px picture: the line detector, the network, the refits
// and, when it is among the resources, the corner refiner.
void BM_StillImageLearned1600(benchmark::State& state) {
  const auto& pictures = stillPictures();
  auto net = segmenter();
  if (!net) return state.SkipWithError("no page segmenter among the resources");
  auto corners = refiner();
  size_t i = 0;
  for (auto _ : state) {
    auto pages = SKDetectPagesLearned(*pictures[i++ % pictures.size()], SKStillImageSettings(), net.get(), corners.get());
    benchmark::DoNotOptimize(pages);
  }
}
BENCHMARK(BM_StillImageLearned1600)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(stillPath());
  return 0;
}
