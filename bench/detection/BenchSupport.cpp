// bench/detection/BenchSupport.cpp — see BenchSupport.h.
#include "bench/detection/BenchSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "bench/detection/FieldScenes.h"
#include "platform/imageio/ImageIO.h"

// Helpers that stand between the scene generators and a detection run: choose one of the two
// generators, spread numbered jobs over threads, save a scene as a JPEG and run a simple contour
// detector. Saving passes through bitmapFromBGR, whose null result becomes false, as do failures
// to encode or write. No state is shared between calls.
BitmapPtr bitmapFromBGR(const cv::Mat& bgr) {
  auto made = Bitmap::createUninitialized(bgr.cols, bgr.rows, BitmapFormat::kRGBX);
  if (!made) return nullptr;
  BitmapPtr bm = *made;
  for (int y = 0; y < bgr.rows; ++y) {
    const cv::Vec3b* src = bgr.ptr<cv::Vec3b>(y);
    uint32_t* dst = bm->row(y);
    // OpenCV stores blue first, so channels 2, 1, 0 are passed as red, green, blue.
    for (int x = 0; x < bgr.cols; ++x) dst[x] = SKComposeRGBA(src[x][2], src[x][1], src[x][0], 255);
  }
  return bm;
}

void runJobs(unsigned threads, size_t count, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, threads); ++t)
    workers.emplace_back([&] {
      // The atomic next++ gives each number to one thread only, and a thread that draws a number
      // at or past count stops.
      for (size_t j = next++; j < count; j = next++) job(j);
    });
  for (auto& w : workers) w.join();
}

Scene generateSceneOf(bool second, uint64_t seed, int cls, int index, int width, int height) {
  return second ? generateFieldScene(seed, static_cast<FieldClass>(cls), index, std::max(width, height))
                : generateScene(seed, static_cast<SceneClass>(cls), index, width, height);
}

const char* sceneClassNameOf(bool second, int cls) {
  return second ? fieldClassName(static_cast<FieldClass>(cls)) : sceneClassName(static_cast<SceneClass>(cls));
}

bool writeSceneJPEG(const Scene& scene, const std::string& path) {
  BitmapPtr bm = bitmapFromBGR(storedPixels(scene));
  if (!bm) return false;
  auto bytes = SKEncodeJPEG(*bm, scene.jpegQuality / 100.0, scene.orientation);
  if (!bytes) return false;
  return SKWriteFileAtomically(path, bytes->data(), bytes->size()).ok();
}

std::optional<std::array<cv::Point2d, 4>> textbookDetect(const cv::Mat& bgr) {
  double s = 500.0 / std::max(bgr.cols, bgr.rows);
  cv::Mat small, gray, edges;
  cv::resize(bgr, small, cv::Size(), s, s, cv::INTER_AREA);
  cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(gray, gray, cv::Size(5, 5), 0);
  cv::Canny(gray, edges, 75, 200);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  std::sort(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
    return cv::contourArea(a) > cv::contourArea(b);
  });
  // Only the five largest contours are tried, largest first; the first that simplifies to four
  // points at 2% of its perimeter wins.
  for (size_t i = 0; i < std::min<size_t>(contours.size(), 5); ++i) {
    std::vector<cv::Point> approx;
    cv::approxPolyDP(contours[i], approx, 0.02 * cv::arcLength(contours[i], true), true);
    if (approx.size() == 4) {
      std::array<cv::Point2d, 4> q;
      // Dividing by s undoes the reduction: a 2000-pixel picture has s = 0.25, so x = 100 becomes
      // 400.
      for (int k = 0; k < 4; ++k) q[k] = cv::Point2d(approx[k].x / s, approx[k].y / s);
      return q;
    }
  }
  return std::nullopt;
}
