// platform/vision/SKPageSegmenter.cpp — see SKPageSegmenter.h.
//
// Why each step is there:
// - The network reads the picture stretched to a small square (area averaging, as it was
//   trained), so its cost does not depend on the photo's size.
// - Its map is read at a finer grid of the picture's own aspect (bilinear), so the outline of the
//   marked region is not a staircase of map cells.
// - The outline's convex hull is reduced to its longest straight runs; runs along the picture's
//   border are where the frame cut the page, not the page's sides, so they are left out when
//   there are four others and the page's sides are extended to meet outside the picture. They
//   meet outside it only where the region reaches the border: elsewhere a short end of the page
//   was missed among the runs, and a coarser outline is tried.
// - The line detector weighs its own outlines by the share of each that the network marks as
//   page: among the quadrilaterals the lines make (exact corners, but often a pile's outline, a
//   box of print or the keyboard beside the page) the network's opinion chooses, and where they
//   still disagree the network's own outline is weighed as before; where they hardly overlap at
//   all, the lines took another sheet or the pile, and a fair outline of the network's stands.
// - The mask places a side to about one map cell (a dozen pixels of a 1600-px picture); the
//   line-based refinement then finds the side's own step near it, first in a wide band, then in
//   a narrow one.
// - Both the lines and the map often take a pile's top sheet together with parts of the sheets
//   below (the map is too coarse to see the border between two sheets of paper). The corner
//   refiner, where it is given, looks at each corner of the chosen page at the picture's own
//   scale, where the sides of the sheets below end at the top sheet's border, and moves it to the
//   top sheet's corner; the sides are then fitted to the edges between the moved corners.
#include "platform/vision/SKPageSegmenter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchApply.h"
#include "platform/vision/SKPageNetworkReading.h"
#include "platform/vision/SKReduction.h"

struct SKPageSegmenter::Network {
  std::unique_ptr<SKPageNetwork> net;
};

namespace {

// Longer side of the grid the map is read at.
constexpr int kOutlineGrid = 512;
// The largest region covering this share of the picture or more is the picture itself…
constexpr double kFillsPicture = 0.97;
// …and so is one covering this share that reaches every side of the picture along at least this
// share of it: a page photographed close, the frame cutting it on all four sides, where a shadow
// over a side left a band unmarked (a page lying on a desk leaves the desk showing along a side).
constexpr double kFramesPicture = 0.8;
constexpr double kReachesSide = 0.25;
// The line-based page stands when it and the network's region overlap this much (its corners
// are the more exact). The top page of a pile covers about four fifths of the pile's outline,
// which the line detector often takes: below this, the network's page is weighed instead.
constexpr double kAgreement = 0.86;
// Where they disagree, the network's page wins only when four sides describe its region this
// well; a ragged region (the network unsure where the page ends) leaves the line-based page.
constexpr double kClearOutline = 0.91;
// Below this overlap the line-based page and the network's region are two different sheets, and
// the network's page stands if its outline is at least this clear.
constexpr double kApart = 0.75;
constexpr double kFairOutline = 0.85;
// A line-based page that the network's region holds, the region being at least this many times
// its area, is something printed on the page.
constexpr double kInsideThePage = 2.0;
// What a line-based quadrilateral loses for the share of it the network does not mark as page.
constexpr double kGuideWeight = 0.4;
// The corner refiner looks at the corners at most this many times, each time centred where it
// last placed them…
constexpr int kRefinerPasses = 2;
// …and looks again only when it moved a corner by more than this share of the corner's patch
// (its patch was then centred away from the corner it found).
constexpr double kFar = 0.1;
// How many pixels the refined corners may be off when the sides are fitted to the edges.
constexpr double kRefinedUncertainty = 3;

NSError segmenterError(long code, const std::string& message) {
  return NSError(kSKPageSegmenterErrorDomain, code, message);
}

// The picture as the network's input blob: RGB in 0…1, planes of side `size`.
cv::Mat inputBlob(const Bitmap& picture, int size) {
  // Words R<<24|G<<16|B<<8|A: bytes A, B, G, R in memory.
  cv::Mat words(picture.height(), picture.width(), CV_8UC4, const_cast<uint32_t*>(picture.data()));
  // Area averaging by a whole factor first (a few additions a pixel), so the general resize
  // works on a picture about twice the input's side instead of the photo.
  const int factor = std::min(picture.width(), picture.height()) / (2 * size);
  if (factor >= 2) words = SKReduceByWholeFactor(words, factor);
  cv::Mat small;
  cv::resize(words, small, cv::Size(size, size), 0, 0, cv::INTER_AREA);
  const int dims[] = {1, 3, size, size};
  cv::Mat blob(4, dims, CV_32F);
  float* planes[3] = {blob.ptr<float>(0, 0), blob.ptr<float>(0, 1), blob.ptr<float>(0, 2)};
  for (int y = 0; y < size; ++y) {
    const cv::Vec4b* row = small.ptr<cv::Vec4b>(y);
    for (int x = 0; x < size; ++x) {
      const int i = y * size + x;
      planes[0][i] = row[x][3] / 255.0f;
      planes[1][i] = row[x][2] / 255.0f;
      planes[2][i] = row[x][1] / 255.0f;
    }
  }
  return blob;
}

struct Segment {
  cv::Point2d a, b;
  double length() const { return cv::norm(b - a); }
};

bool meet(const Segment& s, const Segment& t, cv::Point2d& out) {
  const cv::Point2d d1 = s.b - s.a, d2 = t.b - t.a;
  const double den = d1.x * d2.y - d1.y * d2.x;
  if (std::fabs(den) < 1e-9 * cv::norm(d1) * cv::norm(d2)) return false;
  const cv::Point2d w = t.a - s.a;
  out = s.a + d1 * ((w.x * d2.y - w.y * d2.x) / den);
  return true;
}

double signedArea(const std::array<cv::Point2d, 4>& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i) a += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
  return a / 2;
}

// Fits `side` to the outline points that lie along its middle part, moved half a grid pixel
// outward (the outline runs through the centres of the region's own border pixels, the mask's
// edge half a pixel further out). The side as it was when too few points lie along it.
Segment fitted(const Segment& side, const std::vector<cv::Point>& outline, cv::Point2d centre) {
  const cv::Point2d d = (side.b - side.a) * (1.0 / std::max(1e-9, side.length()));
  cv::Point2d normal(-d.y, d.x);
  if (normal.dot(side.a - centre) < 0) normal = -normal;
  std::vector<cv::Point2f> near;
  for (const cv::Point& p : outline) {
    const cv::Point2d v = cv::Point2d(p) - side.a;
    const double along = v.dot(d) / side.length();
    if (along < 0.1 || along > 0.9 || std::fabs(v.dot(normal)) > 2.5) continue;
    near.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  }
  if (near.size() < 5) return side;
  cv::Vec4f line;
  cv::fitLine(near, line, cv::DIST_HUBER, 0, 0.01, 0.01);
  cv::Point2d dir(line[0], line[1]), at(line[2], line[3]);
  at += normal * 0.5;
  return {at, at + dir * side.length()};
}

// Four corners from the hull polygon `poly` of a grid `w` × `h`: its four longest sides that do
// not run along the grid's border (with border sides only when there are not four others), in
// their order round the hull, each fitted to `outline` and meeting the next.
std::optional<std::array<cv::Point2d, 4>> fourSides(const std::vector<cv::Point>& poly, const std::vector<cv::Point>& outline,
                                                    int w, int h) {
  const int n = static_cast<int>(poly.size());
  if (n < 4) return std::nullopt;
  auto onBorder = [&](cv::Point p, cv::Point q) {
    constexpr int m = 2;
    return (p.x <= m && q.x <= m) || (p.y <= m && q.y <= m) || (p.x >= w - 1 - m && q.x >= w - 1 - m) ||
           (p.y >= h - 1 - m && q.y >= h - 1 - m);
  };
  cv::Point2d centre(0, 0);
  std::vector<Segment> sides;
  std::vector<bool> border;
  for (int i = 0; i < n; ++i) {
    sides.push_back({cv::Point2d(poly[i]), cv::Point2d(poly[(i + 1) % n])});
    border.push_back(onBorder(poly[i], poly[(i + 1) % n]));
    centre += cv::Point2d(poly[i]) * (1.0 / n);
  }
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  // Own sides first, longest first; border sides only to make up four.
  std::sort(order.begin(), order.end(), [&](int i, int j) {
    if (border[i] != border[j]) return !border[i];
    return sides[i].length() > sides[j].length();
  });
  std::vector<int> chosen(order.begin(), order.begin() + 4);
  std::sort(chosen.begin(), chosen.end());
  std::array<Segment, 4> four;
  for (int k = 0; k < 4; ++k) four[k] = border[chosen[k]] ? sides[chosen[k]] : fitted(sides[chosen[k]], outline, centre);
  std::array<cv::Point2d, 4> q;
  for (int k = 0; k < 4; ++k) {
    if (!meet(four[(k + 3) % 4], four[k], q[k])) return std::nullopt;
    // A meeting point far beyond the picture means two sides that are nearly parallel.
    if (q[k].x < -w || q[k].x > 2.0 * w || q[k].y < -h || q[k].y > 2.0 * h) return std::nullopt;
  }
  return q;
}

// How `region` (a 0/1 grid) and the quadrilateral `q` (grid pixels) lie on each other, in grid
// pixels.
struct Cover {
  double both = 0, either = 0, quad = 0, region = 0;
  // What they have in common, over their union.
  double overlap() const { return either > 0 ? both / either : 0; }
  // The share of the quadrilateral that the region covers.
  double held() const { return quad > 0 ? both / quad : 0; }
  // The region holds the quadrilateral and is at least `times` as large: a rectangle inside the
  // page (a bar of a chart, a box of a form) rather than the page.
  bool holds(double times) const { return quad > 0 && both >= kHeld * quad && region >= times * quad; }
  static constexpr double kHeld = 0.9;
};

Cover cover(const cv::Mat& region, const std::array<cv::Point2d, 4>& q) {
  cv::Mat quad = cv::Mat::zeros(region.size(), CV_8U);
  constexpr int kShift = 3;
  std::vector<cv::Point> poly;
  for (const cv::Point2d& p : q) poly.emplace_back(cvRound(p.x * (1 << kShift)), cvRound(p.y * (1 << kShift)));
  cv::fillConvexPoly(quad, poly, cv::Scalar(1), cv::LINE_8, kShift);
  return {static_cast<double>(cv::countNonZero(quad & region)), static_cast<double>(cv::countNonZero(quad | region)),
          static_cast<double>(cv::countNonZero(quad)), static_cast<double>(cv::countNonZero(region))};
}

// The largest marked region of the map read at the outline grid, as 0/1, and the grid's scale.
struct Region {
  cv::Mat mask;
  cv::Mat marked;  // every marked cell, 0/1, not only the largest region's
  double share = 0;  // of the grid
  double kx = 1, ky = 1;  // picture pixels per grid pixel
  bool fills = false;  // the region is the whole picture: no page lies on a desk
};

// Whether the 0/1 `mask` reaches each of the grid's four sides along at least `least` of it.
bool reachesEverySide(const cv::Mat& mask, double least) {
  const cv::Mat sides[] = {mask.row(0), mask.row(mask.rows - 1), mask.col(0), mask.col(mask.cols - 1)};
  for (const cv::Mat& side : sides)
    if (cv::countNonZero(side) < least * static_cast<double>(side.total())) return false;
  return true;
}

Region largestRegion(const std::vector<float>& probability, int size, int width, int height) {
  Region r;
  const double k = static_cast<double>(kOutlineGrid) / std::max(width, height);
  const int gw = std::max(8, static_cast<int>(std::lround(width * k))), gh = std::max(8, static_cast<int>(std::lround(height * k)));
  r.kx = static_cast<double>(width) / gw, r.ky = static_cast<double>(height) / gh;
  cv::Mat map(size, size, CV_32F, const_cast<float*>(probability.data())), grid;
  cv::resize(map, grid, cv::Size(gw, gh), 0, 0, cv::INTER_LINEAR);
  cv::Mat marked = grid > 0.5f, labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(marked, labels, stats, centroids, 8, CV_32S);
  int best = 0, bestArea = 0;
  for (int i = 1; i < count; ++i)
    if (stats.at<int>(i, cv::CC_STAT_AREA) > bestArea) best = i, bestArea = stats.at<int>(i, cv::CC_STAT_AREA);
  r.mask = cv::Mat::zeros(gh, gw, CV_8U);
  if (best > 0) r.mask = labels == best;
  r.mask &= 1;
  r.marked = marked & 1;
  r.share = static_cast<double>(bestArea) / (static_cast<double>(gw) * gh);
  r.fills = r.share >= kFillsPicture || (r.share >= kFramesPicture && reachesEverySide(r.mask, kReachesSide));
  return r;
}

// Whether the quadrilateral `q` (grid pixels) leaves the grid only where the region reaches the
// grid's border. A page runs on past the picture only where the frame cuts it: along each
// stretch of the border that the quadrilateral crosses, the region must reach the border for at
// least half of it. Otherwise one of its sides came from a ragged end or a sheet beside the page,
// and two sides meet far beyond the page.
bool leavesOnlyWhereCut(const std::array<cv::Point2d, 4>& q, const cv::Mat& region) {
  const float w = static_cast<float>(region.cols), h = static_cast<float>(region.rows);
  // A corner a few grid pixels beyond the border is the page's own, placed at the map's blur.
  constexpr float kNear = 3;
  std::vector<cv::Point2f> quad;
  bool inside = true;
  for (const cv::Point2d& p : q) {
    quad.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    inside &= quad.back().x >= -kNear && quad.back().y >= -kNear && quad.back().x <= w + kNear && quad.back().y <= h + kNear;
  }
  if (inside) return true;
  const float left = -0.5f, top = -0.5f, right = w - 0.5f, bottom = h - 0.5f;
  std::vector<cv::Point2f> frame{{left, top}, {right, top}, {right, bottom}, {left, bottom}}, clipped;
  if (cv::intersectConvexConvex(quad, frame, clipped, true) <= 0) return false;
  auto along = [](float u, float v, float at) { return std::fabs(u - at) < 0.01f && std::fabs(v - at) < 0.01f; };
  for (size_t i = 0; i < clipped.size(); ++i) {
    const cv::Point2f a = clipped[i], b = clipped[(i + 1) % clipped.size()];
    if (!along(a.x, b.x, left) && !along(a.y, b.y, top) && !along(a.x, b.x, right) && !along(a.y, b.y, bottom)) continue;
    // Stretches of a few pixels are where a corner near the border was cut off.
    const int steps = static_cast<int>(cv::norm(b - a));
    if (steps < 0.05 * std::max(w, h)) continue;
    int reached = 0;
    for (int k = 0; k <= steps; ++k) {
      const cv::Point2f p = a + (b - a) * (static_cast<float>(k) / steps);
      const int x = std::clamp(static_cast<int>(std::lround(p.x)), 0, region.cols - 1);
      const int y = std::clamp(static_cast<int>(std::lround(p.y)), 0, region.rows - 1);
      // The region's edge within two grid pixels of the border, inward, reaches it.
      const int dx = x == 0 ? 1 : (x == region.cols - 1 ? -1 : 0), dy = y == 0 ? 1 : (y == region.rows - 1 ? -1 : 0);
      bool hit = false;
      for (int d = 0; d <= 2 && !hit; ++d) hit = region.at<uchar>(y + d * dy, x + d * dx) != 0;
      reached += hit;
    }
    if (reached < 0.5 * (steps + 1)) return false;
  }
  return true;
}

std::optional<std::array<cv::Point2d, 4>> quadOfRegion(const Region& r, double* coverage) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(r.mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  if (contours.empty()) return std::nullopt;
  auto largest = std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
    return cv::contourArea(a) < cv::contourArea(b);
  });
  std::vector<cv::Point> hull, poly;
  cv::convexHull(*largest, hull);
  const double perimeter = cv::arcLength(hull, true);
  std::optional<std::array<cv::Point2d, 4>> q;
  for (double eps : {0.01, 0.02, 0.04}) {
    cv::approxPolyDP(hull, poly, eps * perimeter, true);
    if ((q = fourSides(poly, *largest, r.mask.cols, r.mask.rows)) && leavesOnlyWhereCut(*q, r.mask)) break;
    q.reset();
  }
  if (!q) {
    cv::Point2f box[4];
    cv::minAreaRect(hull).points(box);
    q = std::array<cv::Point2d, 4>{box[0], box[1], box[2], box[3]};
  }
  if (signedArea(*q) < 0) std::swap((*q)[1], (*q)[3]);
  // Start at the corner nearest the top left.
  int first = 0;
  for (int i = 1; i < 4; ++i)
    if ((*q)[i].x + (*q)[i].y < (*q)[first].x + (*q)[first].y) first = i;
  std::rotate(q->begin(), q->begin() + first, q->end());
  if (coverage) *coverage = cover(r.mask, *q).overlap();
  return q;
}

std::array<CGPoint, 4> toPicture(const std::array<cv::Point2d, 4>& q, const Region& r) {
  std::array<CGPoint, 4> out;
  // Grid pixel centres to picture pixel centres.
  for (int i = 0; i < 4; ++i) out[i] = CGPointMake((q[i].x + 0.5) * r.kx - 0.5, (q[i].y + 0.5) * r.ky - 0.5);
  return out;
}

std::array<cv::Point2d, 4> toGrid(const std::array<CGPoint, 4>& q, const Region& r) {
  std::array<cv::Point2d, 4> out;
  for (int i = 0; i < 4; ++i) out[i] = {(q[i].x + 0.5) / r.kx - 0.5, (q[i].y + 0.5) / r.ky - 0.5};
  return out;
}

}  // namespace

SKPageSegmenter::SKPageSegmenter() : network_(std::make_unique<Network>()) {}
SKPageSegmenter::~SKPageSegmenter() = default;

void SKPageSegmenter::loadNetworkCode() { SKLoadPageNetworkModule(); }

Result<std::shared_ptr<SKPageSegmenter>> SKPageSegmenter::load(const std::string& path) {
  // The input side is not stored in a form OpenCV reports, so the network is tried at the side
  // it was trained for.
  constexpr int kInput = 128;
  const int dims[] = {1, 3, kInput, kInput};
  cv::Mat out;
  auto read = SKReadPageNetwork(path, "the page segmenter", cv::Mat(4, dims, CV_32F, cv::Scalar(0.5)), out, kSKPageSegmenterErrorDomain,
                                SKPageSegmenterUnreadableModel, SKPageSegmenterUnexpectedModel);
  if (!read) return read.error();
  if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 1 || out.size[2] != out.size[3] || out.size[2] < 16)
    return segmenterError(SKPageSegmenterUnexpectedModel, "the page segmenter " + path + " does not answer with one square mask");
  std::shared_ptr<SKPageSegmenter> s(new SKPageSegmenter());
  s->network_->net = std::move(read).value();
  s->inputSize_ = kInput, s->maskSize_ = out.size[2];
  return s;
}

std::vector<float> SKPageSegmenter::probability(const Bitmap& picture) const {
  cv::Mat out, input;
  std::string reason;
  // The picture is scaled outside the network module's guard, so a worker still here as the
  // process ends meets OpenCV with its per-thread registry gone, which OpenCV reports by throwing:
  // the line detector then answers alone, as when the network turns the run away.
  try {
    input = inputBlob(picture, inputSize_);
  } catch (const cv::Exception& e) {
    SK_LOG_WARN("the page segmenter could not scale the picture: {}", e.msg);
    return {};
  }
  // A network that ran on the check at its reading does not fail later short of memory; if it
  // does, the line detector answers alone, as when the process is ending.
  switch (network_->net->forward(input, out, reason)) {
    case SKPageNetworkStatus::Done: break;
    case SKPageNetworkStatus::Ending: return {};
    case SKPageNetworkStatus::Failed: SK_LOG_WARN("the page segmenter did not run: {}", reason); return {};
  }
  const float* p = out.ptr<float>();
  return std::vector<float>(p, p + static_cast<size_t>(maskSize_) * maskSize_);
}

namespace {

// The page's corners in picture pixels from the map's largest region `r`, or none.
std::optional<std::array<CGPoint, 4>> quadInPicture(const Region& r, double minimumArea, double* coverage) {
  if (r.share < minimumArea || r.fills) return std::nullopt;
  auto q = quadOfRegion(r, coverage);
  if (!q) return std::nullopt;
  return toPicture(*q, r);
}

}  // namespace

std::optional<std::array<CGPoint, 4>> SKPageQuadFromMask(const std::vector<float>& probability, int size, int width,
                                                         int height, double minimumArea, double* coverage) {
  if (size <= 0 || probability.size() < static_cast<size_t>(size) * size || width <= 0 || height <= 0) return std::nullopt;
  return quadInPicture(largestRegion(probability, size, width, height), minimumArea, coverage);
}

namespace {

// The page of the network's largest region `r` over `picture`, its sides re-fitted on the
// picture; `maskSize` is the side of the map it was read from.
std::optional<SKDetectedPage> refinedPage(const Bitmap& picture, const Region& r, int maskSize, double minimumArea) {
  double coverage = 0;
  auto q = quadInPicture(r, minimumArea, &coverage);
  if (!q) return std::nullopt;
  // One map cell is this many picture pixels; the mask's sides are good to about one cell.
  const double cell = static_cast<double>(std::max(picture.width(), picture.height())) / maskSize;
  SKDetectedPage page;
  page.corners = SKRefinePageCorners(picture, *q, 1.5 * cell);
  page.corners = SKRefinePageCorners(picture, page.corners, 3);
  page.confidence = coverage;
  return page;
}

}  // namespace

std::optional<SKDetectedPage> SKPageSegmenter::findPage(const Bitmap& picture, double minimumArea) const {
  const std::vector<float> p = probability(picture);
  if (p.empty()) return std::nullopt;
  return refinedPage(picture, largestRegion(p, maskSize_, picture.width(), picture.height()), maskSize_, minimumArea);
}

namespace {

std::vector<SKDetectedPage> detectPagesLearned(const Bitmap& picture, const SKPageDetectorSettings& settings,
                                               const SKPageSegmenter* segmenter) {
  if (!segmenter) return SKDetectPages(picture, settings);
  // The line detector and the network only read the picture, and each alone takes about as long
  // as the other: side by side, the corner editor waits for the slower instead of both.
  // The line detector asks the map only when it weighs its outlines, so the map is made by
  // whichever of the two needs it first, and the other waits for it.
  std::vector<SKDetectedPage> lines;
  std::vector<float> p;
  Region r;
  std::once_flag mapped;
  auto map = [&] {
    std::call_once(mapped, [&] {
      p = segmenter->probability(picture);
      if (!p.empty()) r = largestRegion(p, segmenter->maskSize(), picture.width(), picture.height());
    });
  };
  SKPageDetectorSettings guided = settings;
  guided.guideWeight = kGuideWeight;
  guided.guide = [&](const std::array<CGPoint, 4>& q) {
    map();
    // No map, or no page marked in it (nothing, or less than the least page): no opinion.
    if (p.empty() || r.share <= 0 || r.share < settings.minimumArea) return 1.0;
    return cover(r.marked, toGrid(q, r)).held();
  };
  dispatchApply(2, 2, [&](size_t i) {
    if (i == 0) lines = SKDetectPages(picture, guided);
    else map();
  });
  if (p.empty()) return lines;
  // A region that fills the picture overrules the lines: the photo is all page, and an outline
  // inside it is print.
  if (r.fills) return {};
  const Cover linePage = lines.empty() || r.share <= 0 ? Cover{} : cover(r.mask, toGrid(lines.front().corners, r));
  if (!lines.empty() && linePage.overlap() >= kAgreement) return lines;
  auto page = refinedPage(picture, r, segmenter->maskSize(), settings.minimumArea);
  // A network that marks no page of its own does not overrule the lines (a small page in the
  // cloth's own light colours can vanish in its squeezed picture).
  if (!page) return lines;
  // A ragged outline leaves the line-based page, unless that page lies inside the network's
  // region and is much smaller (then it is a rectangle printed on the page), or the two hardly
  // agree while the network's outline is fair and the line-based page lies mostly in its region
  // (then the lines took a sheet under the page, or a pile, and the network the page).
  const bool apart = linePage.overlap() < kApart && linePage.held() >= 0.5 && page->confidence >= kFairOutline;
  if (!lines.empty() && page->confidence < kClearOutline && !linePage.holds(kInsideThePage) && !apart) return lines;
  return {*page};
}

// Whether `q` is a convex quadrilateral, clockwise (y down), of at least `least` pixels.
bool convexOfArea(const std::array<CGPoint, 4>& q, double least) {
  for (int i = 0; i < 4; ++i) {
    const CGPoint a = q[i], b = q[(i + 1) % 4], c = q[(i + 2) % 4];
    if ((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x) <= 0) return false;
  }
  std::array<cv::Point2d, 4> p;
  for (int i = 0; i < 4; ++i) p[i] = {q[i].x, q[i].y};
  return signedArea(p) >= least;
}

}  // namespace

std::vector<SKDetectedPage> SKDetectPagesLearned(const Bitmap& picture, const SKPageDetectorSettings& settings,
                                                 const SKPageSegmenter* segmenter, const SKCornerRefiner* refiner) {
  std::vector<SKDetectedPage> pages = detectPagesLearned(picture, settings, segmenter);
  if (!refiner || pages.empty()) return pages;
  // The first look moves a corner taken from a sheet below to the top sheet's; the second, its
  // patch now centred there, places it more closely (a page found right needs no second look).
  // The sides are then fitted to the picture's own edges near the corners.
  std::array<CGPoint, 4> q = pages.front().corners;
  for (int pass = 0; pass < kRefinerPasses; ++pass) {
    auto answer = refiner->refine(picture, q);
    if (!answer) return pages;
    bool far = false;
    for (int i = 0; i < 4; ++i)
      far |= std::hypot((*answer)[i].x - q[i].x, (*answer)[i].y - q[i].y) > kFar * SKCornerPatchFrameOf(q, i).scale * kSKCornerPatchSide;
    q = *answer;
    if (!far) break;
  }
  q = SKRefinePageCorners(picture, q, kRefinedUncertainty);
  // Corners that cross or collapse are no page: the page found before stands.
  if (convexOfArea(q, settings.minimumArea * picture.width() * picture.height())) pages.front().corners = q;
  return pages;
}
