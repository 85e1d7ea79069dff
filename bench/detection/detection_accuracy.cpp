// bench/detection/detection_accuracy.cpp — the accuracy harness: seeded page photos of every
// class of one of the two generators, written as JPEG files (with their EXIF orientation), read
// back through the camera's file detector or the scanner's still-image path, scored with the
// SmartDoc Jaccard index in the page's own frame, and reported per class and overall beside the
// textbook pipeline on the same files.
//
//   detection_accuracy [--count N] [--seed S] [--size WxH] [--scenes first|second|third]
//                      [--path camera|still] [--threads N] [--keep DIR]
//
// --scenes second uses the field generator (FieldScenes), whose frames have their longer side
// near the longer side of --size; --scenes third the held-out generator (HeldOutScenes), whose
// frames are --size or its transpose. On the still path "no page" is scored as the whole picture,
// which is what the corner editor then shows.
// "admitted" counts the photos whose true page meets the camera's rectangle request's settings
// (aspect, quadrature, minimum size), and "ours on" is the mean on those alone.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "HXCamera/HXCameraSessionManager.h"
#include "HXCamera/VisionRectangleDetector.h"
#include "HXScanner/HXSelectCornersViewController.h"
#include "bench/detection/BenchSupport.h"
#include "bench/detection/FieldScenes.h"
#include "bench/detection/HeldOutScenes.h"
#include "bench/detection/SceneGenerator.h"
#include "bench/detection/SmartDocMetric.h"
#include "platform/imageio/ImageIO.h"

namespace {

struct Outcome {
  double ours = 0;
  double textbook = 0;
  bool found = false;
  bool admitted = false;  // the true page is one the camera's rectangle request may report
  std::string pageKind;
  double share = 0;       // the true page's area over the photo's
  std::array<cv::Point2d, 4> quad;
};

// Whether the true page `q` (photo pixels of a `w` × `h` photo) meets the camera's rectangle
// request's settings: every corner within the quadrature tolerance of 90°, every side at least
// the minimum size of the smaller dimension, the mean sides' ratio within the aspect limits.
bool admittedByRequest(const std::array<cv::Point2d, 4>& q, double w, double h) {
  static const auto request = VisionRectangleDetector::makeRequest();
  double len[4];
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d e1 = q[(i + 1) % 4] - q[i], e0 = q[i] - q[(i + 3) % 4];
    len[i] = cv::norm(e1);
    const double cosA = -e0.dot(e1) / (cv::norm(e0) * cv::norm(e1));
    const double angle = std::acos(std::clamp(cosA, -1.0, 1.0)) * 180 / M_PI;
    if (std::fabs(angle - 90) > request->quadratureTolerance()) return false;
    if (len[i] < request->minimumSize() * std::min(w, h)) return false;
  }
  const double a = (len[0] + len[2]) / 2, b = (len[1] + len[3]) / 2, aspect = std::min(a, b) / std::max(a, b);
  return aspect >= request->minimumAspectRatio() - 1e-9 && aspect <= request->maximumAspectRatio() + 1e-9;
}

cv::Mat uprightBGR(const std::string& path) {
  auto source = CGImageSource::createWithPath(path);
  if (!source) return {};
  auto bm = (*source)->createImage();
  if (!bm) return {};
  BitmapPtr up = *bm;
  if ((*source)->orientation()) up = *SKBitmapApplyOrientation(*up, (*source)->orientation());
  cv::Mat rgba(up->height(), up->width(), CV_8UC4, up->data());
  cv::Mat bgr(up->height(), up->width(), CV_8UC3);
  // Words are R<<24|G<<16|B<<8|A: bytes A, B, G, R in memory.
  int fromTo[] = {1, 0, 2, 1, 3, 2};
  cv::mixChannels(&rgba, 1, &bgr, 1, fromTo, 3);
  return bgr;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 30;
  uint64_t seed = 1;
  int width = 1920, height = 1080;
  std::string keep, scenes = "first", path = "camera";
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--count") count = std::atoi(argv[i + 1]);
    else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--size") std::sscanf(argv[i + 1], "%dx%d", &width, &height);
    else if (a == "--keep") keep = argv[i + 1];
    else if (a == "--scenes") scenes = argv[i + 1];
    else if (a == "--path") path = argv[i + 1];
    else if (a == "--threads") threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
  }
  const bool second = scenes == "second", third = scenes == "third", still = path == "still";
  if ((!second && !third && scenes != "first") || (!still && path != "camera")) {
    std::fprintf(stderr, "--scenes is first, second or third, --path camera or still\n");
    return 2;
  }
  const int classCount = third ? kHeldOutClassCount : second ? kFieldClassCount : kSceneClassCount;
  auto className = [&](int c) {
    return third ? heldOutClassName(static_cast<HeldOutClass>(c)) : sceneClassNameOf(second, c);
  };
  cv::setNumThreads(1);
  std::filesystem::path dir = keep.empty() ? std::filesystem::temp_directory_path() / ("skanvo-detection-" + std::to_string(::getpid())) : std::filesystem::path(keep);
  std::filesystem::create_directories(dir);

  const int total = count * classCount;
  std::vector<Outcome> outcomes(total);
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int job = next++; job < total; job = next++) {
        const int cls = job / count;
        int index = job % count;
        Scene scene = third ? generateHeldOutScene(seed, static_cast<HeldOutClass>(cls), index, width, height)
                            : generateSceneOf(second, seed, cls, index, width, height);
        std::string file = (dir / (std::string(className(cls)) + "-" + std::to_string(index) + ".jpg")).string();
        if (!writeSceneJPEG(scene, file)) continue;
        const double w = scene.upright.cols, h = scene.upright.rows;
        Outcome& o = outcomes[job];
        const URL url = URL::fileURLWithPath(file);
        o.admitted = admittedByRequest(scene.corners, w, h);
        o.pageKind = scene.pageKind;
        o.share = std::fabs(cv::contourArea(std::vector<cv::Point2f>(scene.corners.begin(), scene.corners.end()))) / (w * h);
        if (still) {
          // Unit, origin top left → upright pixel centres; none is the whole picture.
          auto px = [&](CGPoint p) { return cv::Point2d(p.x * w - 0.5, p.y * h - 0.5); };
          auto corners = HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(url, std::nullopt);
          o.found = corners.has_value();
          const HXCorners unit = corners ? *corners : HXCorners{CGPointMake(0, 0), CGPointMake(1, 0), CGPointMake(1, 1), CGPointMake(0, 1)};
          o.quad = {px(unit[0]), px(unit[1]), px(unit[2]), px(unit[3])};
          o.ours = smartDocJaccard(scene.corners, o.quad, scene.pageSize);
        } else if (auto q = HXCameraSessionManager::getQuadrilateral(url)) {
          // Unit, origin bottom left → upright pixel centres, origin top left.
          auto px = [&](CGPoint p) { return cv::Point2d(p.x * w - 0.5, (1 - p.y) * h - 0.5); };
          std::array<cv::Point2d, 4> found{px(q->topLeft), px(q->topRight), px(q->bottomRight), px(q->bottomLeft)};
          o.ours = smartDocJaccard(scene.corners, found, scene.pageSize);
          o.found = true;
          o.quad = found;
        }
        cv::Mat upright = uprightBGR(file);
        if (!upright.empty()) o.textbook = smartDocJaccard(scene.corners, textbookDetect(upright), scene.pageSize);
        if (const char* debug = std::getenv("SKANVO_DETECTION_DEBUG"); debug && !upright.empty()) {
          // A reduced PNG with the true outline (green) and ours (red), for looking at failures.
          cv::Mat view;
          double k = 640.0 / std::max(upright.cols, upright.rows);
          cv::resize(upright, view, cv::Size(), k, k, cv::INTER_AREA);
          auto draw = [&](const std::array<cv::Point2d, 4>& q, cv::Scalar colour) {
            for (int c = 0; c < 4; ++c) cv::line(view, q[c] * k, q[(c + 1) % 4] * k, colour, 1, cv::LINE_AA);
          };
          draw(scene.corners, cv::Scalar(0, 255, 0));
          if (o.found || still) draw(o.quad, cv::Scalar(0, 0, 255));
          auto png = SKEncodePNG(*bitmapFromBGR(view));
          std::string out = (std::filesystem::path(debug) / (std::filesystem::path(file).stem().string() + ".png")).string();
          if (png) (void)SKWriteFileAtomically(out, png->data(), png->size());
        }
        if (std::getenv("SKANVO_DETECTION_VERBOSE")) {
          // The true corners too, in unit coordinates of the upright photo, origin top left.
          std::fprintf(stderr, "%s %.4f textbook %.4f truth", file.c_str(), o.ours, o.textbook);
          for (auto& p : scene.corners) std::fprintf(stderr, " %.3f,%.3f", (p.x + 0.5) / w, (p.y + 0.5) / h);
          std::fprintf(stderr, "\n");
        }
      }
    });
  }
  for (auto& w : workers) w.join();

  std::printf("SmartDoc Jaccard index, %s scenes, %s path, %d photos per class at %dx%d, seed %llu\n", scenes.c_str(),
              path.c_str(), count, width, height, static_cast<unsigned long long>(seed));
  // "admitted": the photos whose true page the camera's rectangle request may report, and our
  // mean on those alone (the camera path's goal is stated on them).
  std::printf("%-18s %8s %8s %8s %10s %6s %9s %9s\n", "class", "ours", "worst", "found", "textbook", "ratio", "admitted",
              "ours on");
  double sumOurs = 0, sumBook = 0, sumAdmitted = 0;
  int admittedTotal = 0;
  for (int c = 0; c < classCount; ++c) {
    double ours = 0, book = 0, worst = 1, onAdmitted = 0;
    int found = 0, admitted = 0;
    for (int i = 0; i < count; ++i) {
      const Outcome& o = outcomes[c * count + i];
      ours += o.ours, book += o.textbook, worst = std::min(worst, o.ours), found += o.found;
      if (o.admitted) ++admitted, onAdmitted += o.ours;
    }
    sumOurs += ours, sumBook += book, sumAdmitted += onAdmitted, admittedTotal += admitted;
    std::printf("%-18s %8.4f %8.4f %5d/%-3d %9.4f %6.2f %5d/%-3d %9.4f\n", className(c), ours / count,
                worst, found, count, book / count, book > 0 ? ours / book : 0.0, admitted, count,
                admitted ? onAdmitted / admitted : 0.0);
  }
  std::printf("%-18s %8.4f %8s %8s %10.4f %6.2f %5d/%-3d %9.4f\n", "overall", sumOurs / total, "", "", sumBook / total,
              sumBook > 0 ? sumOurs / sumBook : 0.0, admittedTotal, total, admittedTotal ? sumAdmitted / admittedTotal : 0.0);
  // The same photos by page kind and by the page's share of the frame: which pages fail, not
  // only which scenes.
  std::map<std::string, std::pair<double, int>> byKind;
  const double bands[] = {0, 0.1, 0.3, 0.6, 1.01};
  std::pair<double, int> byShare[4] = {};
  for (const Outcome& o : outcomes) {
    auto& k = byKind[o.pageKind.empty() ? "?" : o.pageKind];
    k.first += o.ours, ++k.second;
    for (int b = 0; b < 4; ++b)
      if (o.share >= bands[b] && o.share < bands[b + 1]) byShare[b].first += o.ours, ++byShare[b].second;
  }
  std::printf("by page kind:");
  for (const auto& [kind, sum] : byKind) std::printf("  %s %.4f (%d)", kind.c_str(), sum.first / sum.second, sum.second);
  std::printf("\nby page share of the frame:");
  for (int b = 0; b < 4; ++b)
    if (byShare[b].second)
      std::printf("  %.0f-%.0f %% %.4f (%d)", bands[b] * 100, std::min(1.0, bands[b + 1]) * 100,
                  byShare[b].first / byShare[b].second, byShare[b].second);
  std::printf("\n");
  if (keep.empty()) std::filesystem::remove_all(dir);
  return 0;
}
