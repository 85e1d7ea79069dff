// platform/vision/SKCornerRefiner.cpp — see SKCornerRefiner.h.
//
// - A patch spans a share of the two sides that meet at the corner, so that a page's corners
//   look alike at any page size and the top sheet's corner of a pile lies inside the patch of
//   the pile's corner.
// - The picture is first reduced by area averaging to the patch's scale and only then turned
//   (bilinear), so that thin borders between sheets are averaged, not skipped.
// - The heat map is read near its peak only: a second, weaker peak (a sheet below) does not pull
//   the corner towards the middle between the two.
#include "platform/vision/SKCornerRefiner.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/vision/SKPageNetworkReading.h"

struct SKCornerRefiner::Network {
  std::unique_ptr<SKPageNetwork> net;
};

namespace {

// The patch spans this share of the mean of the two sides that meet at the corner…
constexpr double kSpan = 0.4;
// …and at least this many picture pixels.
constexpr double kLeastSpan = 48;
// The heat map is read within this many cells of its peak.
constexpr int kPeakReach = 2;

NSError refinerError(long code, const std::string& message) { return NSError(kSKCornerRefinerErrorDomain, code, message); }

constexpr double kCentre = (kSKCornerPatchSide - 1) / 2.0;

}  // namespace

CGPoint SKCornerPatchFrame::toPicture(CGPoint patch) const {
  const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  const double x = patch.x - kCentre, y = patch.y - kCentre;
  return CGPointMake(corner.x + c * x - s * y, corner.y + s * x + c * y);
}

CGPoint SKCornerPatchFrame::toPatch(CGPoint picture) const {
  const double c = std::cos(angle) / scale, s = std::sin(angle) / scale;
  const double x = picture.x - corner.x, y = picture.y - corner.y;
  return CGPointMake(kCentre + c * x + s * y, kCentre - s * x + c * y);
}

SKCornerPatchFrame SKCornerPatchFrameOf(const std::array<CGPoint, 4>& q, int i) {
  const CGPoint c = q[i], n = q[(i + 1) % 4], p = q[(i + 3) % 4];
  const double ux = n.x - c.x, uy = n.y - c.y, vx = p.x - c.x, vy = p.y - c.y;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  SKCornerPatchFrame f;
  f.corner = c;
  f.scale = std::max(kLeastSpan, kSpan * (lu + lv) / 2) / kSKCornerPatchSide;
  double bx = 0, by = 0;
  if (lu > 1e-9) bx += ux / lu, by += uy / lu;
  if (lv > 1e-9) bx += vx / lv, by += vy / lv;
  // The inside towards the lower right: the bisector along the patch's diagonal.
  f.angle = std::hypot(bx, by) > 1e-6 ? std::atan2(by, bx) - M_PI / 4 : 0;
  return f;
}

cv::Mat SKCornerPatch(const Bitmap& picture, const SKCornerPatchFrame& frame) {
  constexpr int n = kSKCornerPatchSide;
  cv::Mat rgb = cv::Mat::zeros(n, n, CV_8UC3);
  if (picture.width() <= 0 || picture.height() <= 0) return rgb;
  // The picture's pixels the patch reads, with a margin for the bilinear reading.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (CGPoint p : {CGPointMake(-0.5, -0.5), CGPointMake(n - 0.5, -0.5), CGPointMake(n - 0.5, n - 0.5), CGPointMake(-0.5, n - 0.5)}) {
    const CGPoint q = frame.toPicture(p);
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  const double margin = 2 * std::max(1.0, frame.scale);
  const cv::Rect all(0, 0, picture.width(), picture.height());
  const cv::Rect r = cv::Rect(cv::Point(static_cast<int>(std::floor(std::max(-1e6, x0 - margin))), static_cast<int>(std::floor(std::max(-1e6, y0 - margin)))),
                              cv::Point(static_cast<int>(std::ceil(std::min(1e6, x1 + margin))) + 1, static_cast<int>(std::ceil(std::min(1e6, y1 + margin))) + 1)) & all;
  if (r.area() <= 0) return rgb;
  // Words R<<24|G<<16|B<<8|A: bytes A, B, G, R in memory.
  cv::Mat words(picture.height(), picture.width(), CV_8UC4, const_cast<uint32_t*>(picture.data()));
  cv::Mat source = words(r), small = source;
  double sx = 1, sy = 1;
  if (frame.scale > 1) {
    const cv::Size size(std::max(1, static_cast<int>(std::lround(r.width / frame.scale))),
                        std::max(1, static_cast<int>(std::lround(r.height / frame.scale))));
    cv::resize(source, small, size, 0, 0, cv::INTER_AREA);
    sx = static_cast<double>(r.width) / size.width, sy = static_cast<double>(r.height) / size.height;
  }
  // Patch pixel → picture pixel → pixel of `small`.
  const double c = std::cos(frame.angle) * frame.scale, s = std::sin(frame.angle) * frame.scale;
  const double ox = frame.corner.x - c * kCentre + s * kCentre, oy = frame.corner.y - s * kCentre - c * kCentre;
  cv::Matx23d m(c / sx, -s / sx, (ox - r.x + 0.5) / sx - 0.5, s / sy, c / sy, (oy - r.y + 0.5) / sy - 0.5);
  cv::Mat patch;
  cv::warpAffine(small, patch, m, cv::Size(n, n), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  const int fromTo[] = {3, 0, 2, 1, 1, 2};
  cv::mixChannels(&patch, 1, &rgb, 1, fromTo, 3);
  return rgb;
}

SKCornerRefiner::SKCornerRefiner() : network_(std::make_unique<Network>()) {}
SKCornerRefiner::~SKCornerRefiner() = default;

Result<std::shared_ptr<SKCornerRefiner>> SKCornerRefiner::load(const std::string& path) {
  const int dims[] = {4, 3, kSKCornerPatchSide, kSKCornerPatchSide};
  cv::Mat out;
  auto read = SKReadPageNetwork(path, "the corner refiner", cv::Mat(4, dims, CV_32F, cv::Scalar(0.5)), out, kSKCornerRefinerErrorDomain,
                                SKCornerRefinerUnreadableModel, SKCornerRefinerUnexpectedModel);
  if (!read) return read.error();
  if (out.dims != 4 || out.size[0] != 4 || out.size[1] != 1 || out.size[2] != out.size[3] || out.size[2] < 8)
    return refinerError(SKCornerRefinerUnexpectedModel, "the corner refiner " + path + " does not answer with one square heat map a patch");
  std::shared_ptr<SKCornerRefiner> r(new SKCornerRefiner());
  r->network_->net = std::move(read).value();
  r->mapSize_ = out.size[2];
  return r;
}

std::optional<std::array<CGPoint, 4>> SKCornerRefiner::refine(const Bitmap& picture, const std::array<CGPoint, 4>& corners) const {
  constexpr int n = kSKCornerPatchSide;
  const int dims[] = {4, 3, n, n};
  cv::Mat blob(4, dims, CV_32F);
  std::array<SKCornerPatchFrame, 4> frames;
  for (int i = 0; i < 4; ++i) {
    frames[i] = SKCornerPatchFrameOf(corners, i);
    const cv::Mat patch = SKCornerPatch(picture, frames[i]);
    float* planes[3] = {blob.ptr<float>(i, 0), blob.ptr<float>(i, 1), blob.ptr<float>(i, 2)};
    for (int y = 0; y < n; ++y) {
      const cv::Vec3b* row = patch.ptr<cv::Vec3b>(y);
      for (int x = 0; x < n; ++x)
        for (int ch = 0; ch < 3; ++ch) planes[ch][y * n + x] = row[x][ch] / 255.0f;
    }
  }
  cv::Mat out;
  std::string reason;
  switch (network_->net->forward(blob, out, reason)) {
    case SKPageNetworkStatus::Done: break;
    case SKPageNetworkStatus::Ending: return std::nullopt;
    case SKPageNetworkStatus::Failed: SK_LOG_WARN("the corner refiner did not run: {}", reason); return std::nullopt;
  }
  const int m = mapSize_;
  const double cell = static_cast<double>(n) / m;
  std::array<CGPoint, 4> answer;
  for (int i = 0; i < 4; ++i) {
    const float* logits = out.ptr<float>(i, 0);
    int peak = 0;
    for (int k = 1; k < m * m; ++k)
      if (logits[k] > logits[peak]) peak = k;
    const int px = peak % m, py = peak / m;
    double near = 0, sx = 0, sy = 0;
    for (int y = std::max(0, py - kPeakReach); y <= std::min(m - 1, py + kPeakReach); ++y) {
      for (int x = std::max(0, px - kPeakReach); x <= std::min(m - 1, px + kPeakReach); ++x) {
        const double w = std::exp(static_cast<double>(logits[y * m + x] - logits[peak]));
        near += w, sx += w * x, sy += w * y;
      }
    }
    answer[i] = frames[i].toPicture(CGPointMake((sx / near + 0.5) * cell - 0.5, (sy / near + 0.5) * cell - 0.5));
    // A map of no numbers (a broken network) places no corner.
    if (!std::isfinite(answer[i].x) || !std::isfinite(answer[i].y)) return std::nullopt;
  }
  return answer;
}
