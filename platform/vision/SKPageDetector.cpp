// platform/vision/SKPageDetector.cpp — see SKPageDetector.h.
//
// Public functions (declared in SKPageDetector.h, SKEdges.h and SKReduction.h):
//
//   SKStillImageSettings     the settings the scanner uses for a still image without corners
//   SKDetectPages            pages in a picture: detect(picture, picture, settings)
//   SKDetectPagesWithDetail  the same, the sides refitted on a larger rendering `detail`
//   SKRefinePageCorners      the sides of a quadrilateral found elsewhere refitted on `detail`
//   SKReduceByWholeFactor    area reduction by a whole factor (the first step of detect)
//   SKStrongestSobel         3 × 3 Sobel responses in the colour channel where they are longest
//   SKCannyL2                Canny's thin edges of given responses, with the L2 gradient
//
// The mathematics behind them (working picture: the picture reduced by f; p a point in it):
//
//   Reduction      f = max(1, round(max(W, H) / kWorkingLongSide)); each working pixel is the
//                  mean of its f × f block; W / f × H / f pixels, at least kMinWorkingSide.
//   Gradient       g = (gx, gy) of the channel with the largest gx² + gy².
//   Line           n·p = ρ, n = (cos θ, sin θ), θ ∈ [0, π), direction d = (−sin θ, cos θ).
//   Oriented vote  an edge pixel with gradient angle φ adds kVoteWeight[|k|] · scale to the bin
//                  (θ = φ + k°, ρ = n(θ)·p) for |k| ≤ kVoteSpread; peaks are local maxima of
//                  the vote smoothed by a 3 × 3 Gaussian, among 5 × 5 neighbours (θ wraps at π
//                  with ρ → −ρ).
//   Line fit       total least squares over the edge pixels near the line: mean m, covariance C;
//                  the direction's angle is ½ atan2(2 C_xy, C_xx − C_yy), ρ = n·m.
//   Aligned        (g·n)² ≥ kAlignCos² |g|²: a gradient within about 20° of the side's normal.
//   Support        S(t) = number of aligned edge samples at p(t) = ρ n + t d up to t (prefix
//                  sums); a side's coverage over t ∈ [lo, hi] is (S(hi) − S(lo − 1)) / (hi − lo + 1),
//                  its polarity the mean sign of g·n over the supported samples.
//   Corner         the meeting point of two lines: p = (ρ₁ n₂y − ρ₂ n₁y, ρ₂ n₁x − ρ₁ n₂x) / (n₁ × n₂).
//   First score    s₀ = kMeanCoverageWeight · mean coverage + kWeakestCoverageWeight · least
//                  coverage − kMixedPolarityCost · (1 − |Σ inward polarity| / 4).
//   Second look    s = s₀ + kContrastBonus · min(1, contrast / kFullContrast)
//                      − kPileSidePenalty · (sides that are a pile's outline)
//                      − kStepPenalty · max(0, 1 − step / kStepContrast)        (still image)
//                      − kFlatSidePenalty · max(0, flat sides − 1)               (still image)
//                      − guideWeight · (1 − guide(corners))                      (with a guide)
//                  confidence = s clamped to 0…1.
//   Material step  per point of a side, the per-channel medians of a run just inside minus one
//                  just outside; the side's step is the median of these projected on their
//                  mean; the quadrilateral's step is its weakest side's.
//   Side refit     profile P(k) across the side at whole-pixel offsets k, step g(k) =
//                  P(k + 1) − P(k − 1); the strongest step g₀ moves by δ = ½ (g₋ − g₊) /
//                  (g₋ − 2 g₀ + g₊), |δ| ≤ ½ (the vertex of the parabola through three steps);
//                  the steps are fitted by a Huber line fit, twice, dropping residuals over
//                  max(0.75, 2.5 × their median).
//
// The stages of detect, each a function with its inputs and outputs, and why each is there:
//
//   1 reduceToWorkingScale  The picture is reduced by whole-number area averaging (fast, and the
//                  averaging is the smoothing the gradients need), and rendered twice more:
//                  with dark thin strokes closed away (printed text, table rules), and that at
//                  half scale, so that a faint border one rendering loses another keeps.
//   2 gatherEvidenceSet  Gradients take, per pixel, the colour channel with the largest
//                  response, so a blue page on a grey desk of the same brightness still has edges.
//   3 voteForLines Lines come from a Hough vote in which every edge pixel votes only near its
//                  own gradient direction (clutter and text vote in every direction, a page side
//                  in one), and each direction sector keeps a few lines so parallel texture
//                  cannot crowd out the page's other direction. A still image (the scanner's,
//                  where "none" is an answer) also weighs the lines voted by steps alone, so the
//                  rules of a ruled pad cannot crowd out its border.
//   4 fitLines     Each line is fitted to its own edge pixels, and its support sampled.
//   5 oppositePairs, 6 quadrilaterals  A quadrilateral from two pairs of lines is judged by how
//                  much of each side is actually an edge of the right direction (coverage), not
//                  by how strong the edge is, so a white page on a white desk counts when its
//                  border is consistent. Sides that run off the picture are judged on their
//                  visible part; so a corner that is off the picture or covered comes from the
//                  meeting point of two sides.
//   7 rankCandidates (takeSecondLook)  The border contrast breaks near-ties. A side with an
//                  unbroken edge of one polarity running just inside it, end to end, is the
//                  outline of a pile rather than of the page on top. The top page's border over
//                  the paper below is often only a thin shadow line that the reduced picture
//                  breaks up, so that edge is also looked for as one straight step on the larger
//                  picture. A still image doubts a quadrilateral with a side that has the same
//                  material on both sides: boxes of the page's print and outlines closed by desk
//                  texture lose to the page, and a page filling the picture gives none. The
//                  material on each side is read as medians of pixel runs on the larger picture,
//                  which pass over print, so a white page on a pale cloth keeps its small but
//                  steady step. A caller with another judge of where the page is (a network's
//                  map of page pixels) can make it a guide: each quadrilateral loses score by how
//                  little that judge agrees, so the judge chooses among the outlines the lines
//                  make while the lines keep the corners exact.
//   8 preferOuterOutline  A quadrilateral holding the best one and sharing two of its sides wins
//                  when it scores nearly as well: the page over its own header bar or a band of
//                  its rules (on a still image only when its own sides step about as clearly as
//                  the best one's).
//   9 separateResults  Among overlapping quadrilaterals the better one wins, so several results
//                  are separate objects.
//  10 placeOnDetail  Before the refit, each side of a result is searched inward on the larger
//                  picture for a border the lines missed; one that runs the whole side and is
//                  turned against the page's print (the pages of a pile lie askew; rules and
//                  aligned columns do not) becomes the side. Then each side is sampled across its
//                  course along the colour direction that separates inside from outside, the
//                  strongest step is located to a fraction of a pixel, and a robust line fit
//                  drops occluded stretches.
#include "platform/vision/SKPageDetector.h"
#include "platform/vision/SKEdges.h"
#include "platform/vision/SKReduction.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWorkingLongSide = 420;  // pixels of the reduced picture's longer side
constexpr int kThetaBins = 180;        // one-degree bins of the line direction
constexpr int kVoteSpread = 3;         // an edge pixel votes this many bins either side
constexpr float kVoteWeight[kVoteSpread + 1] = {1.0f, 0.85f, 0.6f, 0.35f};
constexpr int kMaxLines = 36;          // strongest lines kept for pairing
constexpr int kLinesPerSector = 7;     // of which at most this many in one 15° sector of directions
constexpr double kAlignCos = 0.94;     // ~20°: gradient counts for a side when this aligned
// A side whose material step (the paper's colour against what lies beyond it, in 0–441 along
// the side's own colour difference; see weakestStep) is below this is doubted, by up to
// kStepPenalty of the score. A white page on a pale cloth steps by 10–25; paper on paper, or
// the same desk on both sides, by 0–5.
constexpr double kStepContrast = 12;
constexpr double kStepPenalty = 0.3;
// A side stepping by less than this is flat (same material on both sides), and each flat side
// past the first costs kFlatSidePenalty more.
constexpr double kFlatStep = 6;
constexpr double kFlatSidePenalty = 0.15;
// A quadrilateral holding the best one replaces it only when its weakest side steps by at least
// this share of the best one's weakest: the page over a band of its own rules (whose rule side
// is flat) qualifies, an outline closed by clutter beside a page with clean sides does not.
constexpr double kOuterStepShare = 0.25;
// Lines of the reduced picture are good to about this many degrees: an inner line turned less
// than this against the page runs with its print.
constexpr double kPrintTurn = 2.5;
// A quadrilateral holding the best one wins over it when it scores within this much.
constexpr double kOuterMargin = 0.08;
// Below this the still-image detection reports no page rather than a doubtful one.
constexpr double kStillMinimumConfidence = 0.6;

// ---- the weights of the stages (see detect) ----
// Below this many working pixels either way a page's side is a few pixels: nothing is searched.
constexpr int kMinWorkingSide = 16;
// Dark strokes up to about this many working pixels wide (text, table rules) are closed away.
constexpr int kStrokeClosing = 5;
// Canny thresholds: the plain rendering, full of print, keeps only clear edges; the renderings
// without strokes keep fainter ones too (a white page on a white desk).
constexpr int kPlainEdgeLow = 18, kPlainEdgeHigh = 45;
constexpr int kCleanEdgeLow = 12, kCleanEdgeHigh = 30;
// The coarse rendering is at half scale: each of its votes stands for two working pixels.
constexpr double kCoarseScale = 2.0;
// A line needs this many votes, and this share of the shortest side the settings allow: a side
// must be supported over a fifth of its least length to be paired at all.
constexpr double kMinLineVotes = 10;
constexpr double kLineVotesPerSide = 0.2;
// Two peaks of the vote closer than 1.5 bins and 2.5 pixels are one line split between bins.
constexpr double kPeakTurn = 1.5 * kPi / 180;
constexpr double kPeakOffset = 2.5;
// After the fit to edge pixels, lines closer than half a degree and a pixel are one edge.
constexpr double kFittedTurn = 0.5 * kPi / 180;
constexpr double kFittedOffset = 1.0;
// Opposite sides of a page in perspective converge, but by no more than this.
constexpr double kOppositeTurn = 40 * kPi / 180;
// Opposite sides lie at least this share of the shortest allowed side apart (through the centre).
constexpr double kOppositeGap = 0.9;
// The two pairs of a quadrilateral cross at no less than this.
constexpr double kPairsTurn = 45 * kPi / 180;
// A corner may lie this share of the picture's width or height outside it (a page off the frame).
constexpr double kCornerMargin = 0.12;
// A side less visible than this share of its length is too little of it to judge.
constexpr double kMinVisible = 0.45;
// First score: kMeanCoverageWeight of the sides' mean coverage plus kWeakestCoverageWeight of the
// weakest side's, so three strong sides cannot carry a fourth that is not there; mixed polarity
// (page lighter than its surroundings on one side, darker on another) costs up to
// kMixedPolarityCost, as it is allowed but rare for a page.
constexpr double kMeanCoverageWeight = 0.55;
constexpr double kWeakestCoverageWeight = 0.45;
constexpr double kMixedPolarityCost = 0.04;
// The contrast across the border raises a score by at most kContrastBonus, reached at
// kFullContrast (0–441 colour distance): enough to break near-ties and lift the page over a
// same-sized text block, not to outweigh support. No other second look raises a score.
constexpr double kContrastBonus = 0.06;
constexpr double kFullContrast = 40.0;
// Each side with a paper edge running just inside it (the outline of a pile) costs this.
constexpr double kPileSidePenalty = 0.15;
// The top page's border inside a pile's side: turned by at most kInnerTurn against it (the
// pages lie askew, not across), and crossing both neighbouring sides between kInnerMinDepth
// (not the side itself) and kInnerMaxDepth of their lengths in, at least one end within
// kInnerNearDepth (a page lies on its pile, not somewhere inside it).
constexpr double kInnerTurn = 10 * kPi / 180;
constexpr double kInnerMinDepth = 0.01;
constexpr double kInnerMaxDepth = 0.3;
constexpr double kInnerNearDepth = 0.15;
// An outer outline grows the best one by at least this share of its area, holds this share of
// it, and shares this many of its sides; the page over a header bar over a band of rules is
// found in a few such steps.
constexpr double kOuterGrowth = 1.15;
constexpr double kOuterHolds = 0.97;
constexpr int kOuterSharedSides = 2;
constexpr int kOuterRounds = 4;
// Results overlapping a better one by more than this share of the smaller's area are the same
// object (a page and the pile it lies on), not two.
constexpr double kSeparateOverlap = 0.02;

struct Vec2 {
  double x = 0, y = 0;
};
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double norm(Vec2 a) { return std::sqrt(dot(a, a)); }

// Gradient and edge evidence of one rendering.
struct Evidence {
  cv::Mat dx, dy;  // CV_16S, the strongest channel's Sobel response
  cv::Mat edges;   // CV_8U, thin edges (Canny hysteresis)
};

// A line n·p = rho with unit normal n = (cos θ, sin θ), and its edge support sampled along it.
struct Line {
  Vec2 n;         // unit normal
  Vec2 dir;       // unit direction (n turned by +90°)
  double rho = 0;
  double theta = 0;  // 0…π
  double votes = 0;
  // Support sampled at unit steps t = tMin, tMin+1, … of p(t) = n·rho + dir·t inside the picture.
  int tMin = 0, tMax = -1;
  std::vector<int> support;   // prefix sums of aligned edge samples
  std::vector<int> polarity;  // prefix sums of +1/−1 (gradient along +n or −n)
};

// ⌊v⌋ of a value well inside the range of int, without a call into the maths library (the
// target may lack a rounding instruction): the same result as static_cast<int>(std::floor(v)).
inline int floorToInt(double v) {
  const int i = static_cast<int>(v);
  return i - (v < i);
}
inline int floorToInt(float v) {
  const int i = static_cast<int>(v);
  return i - (v < static_cast<float>(i));
}

inline int roundToInt(double v) { return floorToInt(v + 0.5); }

// Whether a gradient (gx, gy) with component `along` on a line's normal is within the
// alignment a side's edge needs (|along| ≥ kAlignCos·|g|, without the square root).
inline bool aligned(double gx, double gy, double along) {
  const double mag2 = gx * gx + gy * gy;
  return mag2 > 0 && along * along >= kAlignCos * kAlignCos * mag2;
}

// atan2 to about 0.01 rad, enough for one-degree bins.
inline float fastAtan2(float y, float x) {
  float ax = std::fabs(x), ay = std::fabs(y);
  if (ax == 0 && ay == 0) return 0;
  float a = std::min(ax, ay) / std::max(ax, ay);
  float s = a * a;
  float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
  if (ay > ax) r = 1.57079637f - r;
  if (x < 0) r = 3.14159274f - r;
  if (y < 0) r = -r;
  return r;
}

// Gradients and thin edges (Canny, L2 gradient, thresholds `low` and `high`) of `img`.
Evidence gatherEvidence(const cv::Mat& img, int low, int high) {
  Evidence e;
  // A part of a larger picture has its neighbours' pixels, which cv::Sobel reads past its edge.
  if (img.type() == CV_8UC4 && !img.isSubmatrix()) {
    SKStrongestSobel(img, e.dx, e.dy);
    SKCannyL2(e.dx, e.dy, e.edges, low, high);
    return e;
  }
  cv::Mat gx, gy;
  cv::Sobel(img, gx, CV_16S, 1, 0, 3);
  cv::Sobel(img, gy, CV_16S, 0, 1, 3);
  const int channels = img.channels();
  e.dx.create(img.size(), CV_16S);
  e.dy.create(img.size(), CV_16S);
  // Four-channel pictures hold A, B, G, R in memory; the alpha byte carries nothing.
  const int first = channels == 4 ? 1 : 0;
  for (int y = 0; y < img.rows; ++y) {
    const int16_t* px = gx.ptr<int16_t>(y);
    const int16_t* py = gy.ptr<int16_t>(y);
    int16_t* ox = e.dx.ptr<int16_t>(y);
    int16_t* oy = e.dy.ptr<int16_t>(y);
    if (channels == 4) {
      // The common case (colour pictures), written without branches so that it vectorises.
      for (int x = 0; x < img.cols; ++x) {
        const int16_t* vx = px + x * 4;
        const int16_t* vy = py + x * 4;
        int x1 = vx[1], y1 = vy[1], x2 = vx[2], y2 = vy[2], x3 = vx[3], y3 = vy[3];
        int m1 = x1 * x1 + y1 * y1, m2 = x2 * x2 + y2 * y2, m3 = x3 * x3 + y3 * y3;
        bool two = m2 > m1;
        int bx = two ? x2 : x1, by = two ? y2 : y1, bm = two ? m2 : m1;
        bool three = m3 > bm;
        ox[x] = static_cast<int16_t>(three ? x3 : bx);
        oy[x] = static_cast<int16_t>(three ? y3 : by);
      }
      continue;
    }
    for (int x = 0; x < img.cols; ++x) {
      const int16_t* vx = px + x * channels;
      const int16_t* vy = py + x * channels;
      int bx = vx[first], by = vy[first];
      int best = bx * bx + by * by;
      for (int c = first + 1; c < channels; ++c) {
        int m = vx[c] * vx[c] + vy[c] * vy[c];
        if (m > best) best = m, bx = vx[c], by = vy[c];
      }
      ox[x] = static_cast<int16_t>(bx);
      oy[x] = static_cast<int16_t>(by);
    }
  }
  SKCannyL2(e.dx, e.dy, e.edges, low, high);
  return e;
}

// Oriented Hough vote over the edges of `e` into `acc` (rows ρ + offset, columns θ: the bins
// one pixel votes for lie side by side in memory), each vote scaled to the working picture by
// `scale` (1 for the working picture itself).
void voteLines(const Evidence& e, double scale, cv::Mat& acc, int rhoOffset) {
  // The directions a pixel votes for, indexed by its centre bin + kVoteSpread + k for k in
  // −kVoteSpread…kVoteSpread (bins wrap around: the bin's own normal gives the pixel's ρ for that
  // bin), with one spare so that eight lanes can be read.
  constexpr int kLanes = 2 * kVoteSpread + 2;
  struct Tables {
    alignas(16) float cosT[kThetaBins + kLanes], sinT[kThetaBins + kLanes];
    int bin[kThetaBins + kLanes];
  };
  static const Tables tables = [] {
    Tables t{};
    for (int j = 0; j < kThetaBins + kLanes; ++j) {
      const int i = ((j - kVoteSpread) % kThetaBins + kThetaBins) % kThetaBins;
      t.cosT[j] = static_cast<float>(std::cos(i * kPi / kThetaBins));
      t.sinT[j] = static_cast<float>(std::sin(i * kPi / kThetaBins));
      t.bin[j] = i;
    }
    return t;
  }();
  double weight[2 * kVoteSpread + 1];
  for (int k = -kVoteSpread; k <= kVoteSpread; ++k) weight[k + kVoteSpread] = scale * kVoteWeight[std::abs(k)];
  float* const votes = acc.ptr<float>();
  const size_t step = acc.step1();
  const int rows = acc.rows;
  for (int y = 0; y < e.edges.rows; ++y) {
    const uint8_t* ed = e.edges.ptr<uint8_t>(y);
    const int16_t* gx = e.dx.ptr<int16_t>(y);
    const int16_t* gy = e.dy.ptr<int16_t>(y);
    for (int x = 0; x < e.edges.cols; ++x) {
      if (!ed[x]) continue;
      float phi = fastAtan2(static_cast<float>(gy[x]), static_cast<float>(gx[x]));
      if (phi < 0) phi += static_cast<float>(kPi);
      int center = static_cast<int>(phi * static_cast<float>(kThetaBins / kPi) + 0.5f) % kThetaBins;
      const float fx = static_cast<float>((x + 0.5) * scale - 0.5), fy = static_cast<float>((y + 0.5) * scale - 0.5);
      int r[kLanes];
#if defined(__SSE2__)
      // ρ = x·cos θ + y·sin θ per lane (the same float products and sum as one at a time), and
      // its floor after adding a half.
      const __m128 vx = _mm_set1_ps(fx), vy = _mm_set1_ps(fy), half = _mm_set1_ps(0.5f);
      const __m128i offset = _mm_set1_epi32(rhoOffset);
      for (int j = 0; j < kLanes; j += 4) {
        const __m128 rho = _mm_add_ps(_mm_mul_ps(vx, _mm_loadu_ps(&tables.cosT[center + j])),
                                      _mm_mul_ps(vy, _mm_loadu_ps(&tables.sinT[center + j])));
        const __m128 v = _mm_add_ps(rho, half);
        const __m128i i = _mm_cvttps_epi32(v);
        // Truncation rounds negative values up: one less where the value lies below it.
        const __m128i below = _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + j), _mm_add_epi32(_mm_add_epi32(i, below), offset));
      }
#else
      for (int j = 0; j < kLanes; ++j) {
        const float rho = fx * tables.cosT[center + j] + fy * tables.sinT[center + j];
        r[j] = floorToInt(rho + 0.5f) + rhoOffset;
      }
#endif
      for (int j = 0; j < 2 * kVoteSpread + 1; ++j) {
        if (r[j] < 0 || r[j] >= rows) continue;
        float& cell = votes[static_cast<size_t>(r[j]) * step + tables.bin[center + j]];
        cell += weight[j];
      }
    }
  }
}

double angleBetween(double a, double b) {  // two line directions 0…π, result 0…π/2
  double d = std::fabs(a - b);
  d = std::fmod(d, kPi);
  return std::min(d, kPi - d);
}

// Whether `a` and `b` are one line: directions less than `turn` (radians) apart and distances
// from the origin less than `offset` pixels apart (ρ taken with the sign of a's normal). Each
// caller's tolerance says how far apart its lines may still be the same.
bool sameLine(const Line& a, const Line& b, double turn, double offset) {
  const double dr = dot(a.n, b.n) < 0 ? std::fabs(a.rho + b.rho) : std::fabs(a.rho - b.rho);
  return angleBetween(a.theta, b.theta) < turn && dr < offset;
}

std::vector<Line> peakLines(const cv::Mat& acc, int rhoOffset, double minVotes, int maxLines, int perSectorLines) {
  struct Peak {
    int t, r;
    float v;
  };
  std::vector<Peak> peaks;
  cv::Mat smooth;
  cv::GaussianBlur(acc, smooth, cv::Size(3, 3), 0.8);
  for (int t = 0; t < smooth.rows; ++t) {
    for (int r = 2; r < smooth.cols - 2; ++r) {
      float v = smooth.at<float>(t, r);
      if (v < minVotes) continue;
      bool isMax = true;
      for (int dt = -2; dt <= 2 && isMax; ++dt) {
        int tt = (t + dt + kThetaBins) % kThetaBins;
        int rr0 = r;
        if (t + dt < 0 || t + dt >= kThetaBins) rr0 = 2 * rhoOffset - r;  // wrapped: ρ changes sign
        for (int dr = -2; dr <= 2; ++dr) {
          if (!dt && !dr) continue;
          int rr = rr0 + dr;
          if (rr < 0 || rr >= smooth.cols) continue;
          float o = smooth.at<float>(tt, rr);
          if (o > v || (o == v && (dt < 0 || (dt == 0 && dr < 0)))) {
            isMax = false;
            break;
          }
        }
      }
      if (isMax) peaks.push_back({t, r, v});
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.v > b.v; });
  std::vector<Line> lines;
  // Parallel texture (wood grain, ruled paper, a keyboard) must not crowd out the page's other
  // direction: each 15° sector of directions keeps at most a few lines.
  int perSector[kThetaBins / 15 + 1] = {};
  for (const Peak& p : peaks) {
    if (static_cast<int>(lines.size()) >= maxLines) break;
    if (perSector[p.t / 15] >= perSectorLines) continue;
    Line l;
    l.theta = p.t * kPi / kThetaBins;
    l.rho = p.r - rhoOffset;
    l.n = {std::cos(l.theta), std::sin(l.theta)};
    l.dir = {-l.n.y, l.n.x};
    l.votes = p.v;
    bool duplicate = false;
    for (const Line& o : lines) duplicate = duplicate || sameLine(o, l, kPeakTurn, kPeakOffset);
    if (!duplicate) {
      lines.push_back(l);
      ++perSector[p.t / 15];
    }
  }
  return lines;
}

// Re-fits `l` to the aligned edge pixels within `band` pixels of it (total least squares): the
// vote's one-degree bins leave a long side a pixel or two off at its ends.
void fitToEdges(Line& l, const std::vector<const Evidence*>& evidence, int width, int height, int band) {
  Vec2 foot = l.n * l.rho;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  int n = 0;
  // The range of t over which the line crosses the picture.
  double t0 = -1e9, t1 = 1e9;
  auto clip = [&](double p, double d, double hi) {
    if (std::fabs(d) < 1e-9) {
      if (p < -band || p > hi + band) t0 = 1, t1 = 0;
      return;
    }
    double a = (-band - p) / d, b = (hi + band - p) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a), t1 = std::min(t1, b);
  };
  clip(foot.x, l.dir.x, width - 1);
  clip(foot.y, l.dir.y, height - 1);
  for (int t = static_cast<int>(std::floor(t0)); t <= static_cast<int>(std::ceil(t1)); ++t) {
    Vec2 p = foot + l.dir * t;
    for (int k = -band; k <= band; ++k) {
      int x = roundToInt(p.x + l.n.x * k);
      int y = roundToInt(p.y + l.n.y * k);
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      bool hit = false;
      for (const Evidence* e : evidence) {
        if (!e->edges.at<uint8_t>(y, x)) continue;
        double gx = e->dx.at<int16_t>(y, x), gy = e->dy.at<int16_t>(y, x);
        if (aligned(gx, gy, gx * l.n.x + gy * l.n.y)) hit = true;
        if (hit) break;
      }
      if (!hit) continue;
      sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
      ++n;
      break;  // one point per step along the line
    }
  }
  if (n < 10) return;
  double mx = sx / n, my = sy / n;
  double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
  // Direction of the largest spread; the normal is perpendicular to it.
  double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
  Vec2 dir{std::cos(angle), std::sin(angle)};
  Vec2 normal{-dir.y, dir.x};
  if (dot(normal, l.n) < 0) normal = normal * -1;
  if (dot(normal, l.n) < std::cos(3 * kPi / 180)) return;  // a different line took over
  // Keep the representation the vote uses: θ in [0, π) with its own normal.
  double theta = std::atan2(normal.y, normal.x);
  if (theta < 0 || theta >= kPi) {
    normal = normal * -1;
    theta = std::atan2(normal.y, normal.x);
    if (theta < 0) theta += kPi;  // only for exactly horizontal normals
  }
  l.n = normal;
  l.dir = {-l.n.y, l.n.x};
  l.rho = normal.x * mx + normal.y * my;
  l.theta = theta;
}

// Samples the support of `l` along its visible course in the working picture.
void sampleSupport(Line& l, const std::vector<const Evidence*>& evidence, int width, int height) {
  fitToEdges(l, evidence, width, height, 3);
  fitToEdges(l, evidence, width, height, 2);
  // Clip the line to the picture: the range of t with p(t) inside [0,w-1]×[0,h-1].
  Vec2 foot = l.n * l.rho;
  double t0 = -1e9, t1 = 1e9;
  auto clip = [&](double p, double d, double lo, double hi) {
    if (std::fabs(d) < 1e-12) {
      if (p < lo || p > hi) t0 = 1, t1 = 0;
      return;
    }
    double a = (lo - p) / d, b = (hi - p) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  };
  clip(foot.x, l.dir.x, 0, width - 1);
  clip(foot.y, l.dir.y, 0, height - 1);
  if (t0 > t1) {
    l.tMin = 0, l.tMax = -1;
    l.support.assign(1, 0);
    l.polarity.assign(1, 0);
    return;
  }
  l.tMin = static_cast<int>(std::ceil(t0));
  l.tMax = static_cast<int>(std::floor(t1));
  const int count = l.tMax - l.tMin + 1;
  l.support.assign(count + 1, 0);
  l.polarity.assign(count + 1, 0);
  for (int i = 0; i < count; ++i) {
    Vec2 p = foot + l.dir * (l.tMin + i);
    int hit = 0, sign = 0;
    for (const Evidence* e : evidence) {
      for (int k = -1; k <= 1 && !hit; ++k) {
        int x = roundToInt(p.x + l.n.x * k);
        int y = roundToInt(p.y + l.n.y * k);
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        if (!e->edges.at<uint8_t>(y, x)) continue;
        double gx = e->dx.at<int16_t>(y, x), gy = e->dy.at<int16_t>(y, x);
        double along = gx * l.n.x + gy * l.n.y;
        if (aligned(gx, gy, along)) hit = 1, sign = along > 0 ? 1 : -1;
      }
      if (hit) break;
    }
    l.support[i + 1] = l.support[i] + hit;
    l.polarity[i + 1] = l.polarity[i] + sign;
  }
}

bool intersect(const Line& a, const Line& b, Vec2& out) {
  double det = a.n.x * b.n.y - a.n.y * b.n.x;
  if (std::fabs(det) < 1e-9) return false;
  out.x = (a.rho * b.n.y - b.rho * a.n.y) / det;
  out.y = (a.n.x * b.rho - b.n.x * a.rho) / det;
  return true;
}

struct SideSupport {
  double coverage = 0;     // supported share of the visible part
  double visible = 0;      // visible share of the side
  double polarity = 0;     // mean sign of the supported samples (+1: along the line's normal)
};

SideSupport sideSupport(const Line& l, Vec2 a, Vec2 b) {
  Vec2 foot = l.n * l.rho;
  double ta = dot(a - foot, l.dir), tb = dot(b - foot, l.dir);
  if (ta > tb) std::swap(ta, tb);
  // Stay clear of the corners, where the other sides' edges sit.
  double inset = std::min(3.0, (tb - ta) * 0.05);
  ta += inset, tb -= inset;
  SideSupport s;
  double length = tb - ta;
  if (length <= 1 || l.tMax < l.tMin) return s;
  int lo = std::max(l.tMin, static_cast<int>(std::ceil(ta)));
  int hi = std::min(l.tMax, static_cast<int>(std::floor(tb)));
  if (hi < lo) return s;
  int n = hi - lo + 1;
  int supported = l.support[hi - l.tMin + 1] - l.support[lo - l.tMin];
  int pol = l.polarity[hi - l.tMin + 1] - l.polarity[lo - l.tMin];
  s.visible = n / (length + 1);
  s.coverage = static_cast<double>(supported) / n;
  s.polarity = supported ? static_cast<double>(pol) / supported : 0;
  return s;
}

struct Candidate {
  std::array<Vec2, 4> corners;  // working picture, cyclic order
  std::array<const Line*, 4> sides;  // side i runs from corner i to corner i+1
  double score = 0;
  double area = 0;
  bool adjusted = false;  // contrast, step and pile checks applied to the score
  double step = 0;        // the weakest side's material step (still image only)
};

double polygonArea(const std::array<Vec2, 4>& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i) a += cross(q[i], q[(i + 1) % 4]);
  return a / 2;
}

// Geometry test of the rectangle request's settings; fills the score when it passes.
bool judge(Candidate& c, int width, int height, const SKPageDetectorSettings& s) {
  auto& q = c.corners;
  double area = polygonArea(q);
  if (area < 0) {  // make the order clockwise on screen (y down): positive area
    std::swap(q[1], q[3]);
    std::swap(c.sides[0], c.sides[3]);
    std::swap(c.sides[1], c.sides[2]);
    area = -area;
  }
  const double marginX = kCornerMargin * width, marginY = kCornerMargin * height;
  for (const Vec2& p : q) {
    if (p.x < -marginX || p.y < -marginY || p.x > width - 1 + marginX || p.y > height - 1 + marginY) return false;
  }
  double len[4];
  for (int i = 0; i < 4; ++i) {
    Vec2 e1 = q[(i + 1) % 4] - q[i];
    Vec2 e0 = q[i] - q[(i + 3) % 4];
    if (cross(e0, e1) <= 0) return false;  // not convex
    len[i] = norm(e1);
    double cosA = -dot(e0, e1) / (norm(e0) * norm(e1));
    double angle = std::acos(std::clamp(cosA, -1.0, 1.0)) * 180 / kPi;
    if (std::fabs(angle - 90) > s.quadratureTolerance) return false;
  }
  const double minSide = s.minimumSize * std::min(width, height);
  for (double l : len)
    if (l < minSide) return false;
  if (area < s.minimumArea * width * height) return false;
  double a = (len[0] + len[2]) / 2, b = (len[1] + len[3]) / 2;
  double aspect = std::min(a, b) / std::max(a, b);
  if (aspect < s.minimumAspectRatio - 1e-9 || aspect > s.maximumAspectRatio + 1e-9) return false;

  double sum = 0, minCoverage = 1, polaritySum = 0;
  for (int i = 0; i < 4; ++i) {
    SideSupport ss = sideSupport(*c.sides[i], q[i], q[(i + 1) % 4]);
    if (ss.visible < kMinVisible) return false;
    // Orient the polarity to the side's inward normal: for a clockwise (y-down) polygon the
    // inward normal of edge e is (−e.y, e.x).
    Vec2 e = q[(i + 1) % 4] - q[i];
    Vec2 inward{-e.y, e.x};
    double pol = ss.polarity * (dot(inward, c.sides[i]->n) > 0 ? 1 : -1);
    polaritySum += pol;
    sum += ss.coverage;
    minCoverage = std::min(minCoverage, ss.coverage);
  }
  double mean = sum / 4;
  // A page's four sides usually share a polarity (page lighter, or darker, than its
  // surroundings all round); mixed polarity is allowed but costs a little.
  double consistency = std::fabs(polaritySum) / 4;
  c.area = area;
  c.score = kMeanCoverageWeight * mean + kWeakestCoverageWeight * minCoverage - kMixedPolarityCost * (1 - consistency);
  return true;
}

struct Sampler {
  const Bitmap& bm;
  // Bilinear R, G, B at (x, y); false outside.
  bool rgb(double x, double y, double* out) const {
    if (x < 0 || y < 0 || x > bm.width() - 1 || y > bm.height() - 1) return false;
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, bm.width() - 1), y1 = std::min(y0 + 1, bm.height() - 1);
    double fx = x - x0, fy = y - y0;
    uint32_t p00 = bm.pixel(x0, y0), p10 = bm.pixel(x1, y0), p01 = bm.pixel(x0, y1), p11 = bm.pixel(x1, y1);
    auto ch = [&](int shift) {
      auto v = [&](uint32_t w) { return static_cast<double>((w >> shift) & 0xff); };
      return (v(p00) * (1 - fx) + v(p10) * fx) * (1 - fy) + (v(p01) * (1 - fx) + v(p11) * fx) * fy;
    };
    out[0] = ch(24), out[1] = ch(16), out[2] = ch(8);
    return true;
  }
  // Brightness (×10, 3:6:1) of the nearest pixel; false outside. For profiles that look for
  // steps a pixel or more wide.
  bool grey(double x, double y, int& out) const {
    int ix = static_cast<int>(x + 0.5), iy = static_cast<int>(y + 0.5);
    if (x < -0.5 || y < -0.5 || ix >= bm.width() || iy >= bm.height()) return false;
    uint32_t w = bm.pixel(ix, iy);
    out = 3 * static_cast<int>((w >> 24) & 0xff) + 6 * static_cast<int>((w >> 16) & 0xff) +
          static_cast<int>((w >> 8) & 0xff);
    return true;
  }
};

// Whether the segment a–b of the detail picture (unit normal n) is one straight, unbroken step
// of one polarity from end to end: the border of the top page over the paper below is a thin
// shadow line that the reduced picture breaks up, but at full size it runs on until it meets
// the page's other sides, where printed rules and text margins stop short of them.
bool paperEdgeInDetail(const Sampler& s, Vec2 a, Vec2 b, Vec2 n, double radius) {
  const double len = norm(b - a);
  if (len < 16) return false;
  const Vec2 d = (b - a) * (1.0 / len);
  const int R = static_cast<int>(std::ceil(radius));
  const int samples = std::clamp(static_cast<int>(len / 8), 16, 48);
  std::vector<double> offsets(samples, 0), profile(2 * R + 3);
  std::vector<int> sign(samples, 0);
  int measured = 0;
  for (int i = 0; i < samples; ++i) {
    Vec2 c = a + d * (len * (0.02 + 0.96 * (i + 0.5) / samples));
    bool ok = true;
    for (int k = -R - 1; k <= R + 1 && ok; ++k) {
      double px[3] = {0, 0, 0};
      Vec2 p = c + n * k;
      ok = s.rgb(p.x, p.y, px);
      profile[k + R + 1] = 0.30 * px[0] + 0.59 * px[1] + 0.11 * px[2];
    }
    if (!ok) continue;
    ++measured;
    int bestK = 0;
    double best = 0;
    for (int k = -R; k <= R; ++k) {
      double g = profile[k + R + 2] - profile[k + R];
      if (std::fabs(g) > std::fabs(best)) best = g, bestK = k;
    }
    if (std::fabs(best) < 6) continue;
    offsets[i] = bestK;
    sign[i] = best > 0 ? 1 : -1;
  }
  if (measured < 0.8 * samples) return false;
  int pos = 0, neg = 0;
  for (int v : sign) pos += v > 0, neg += v < 0;
  const int polarity = pos >= neg ? 1 : -1;
  // The line found on the reduced picture may be a little turned against the true border: fit
  // the step's offset as a straight line along the side, twice, dropping stray steps.
  std::vector<int> good(samples, 0);
  for (int i = 0; i < samples; ++i) good[i] = sign[i] == polarity;
  double lineA = 0, lineB = 0;
  for (int round = 0; round < 3; ++round) {
    double n0 = 0, si = 0, so = 0, sii = 0, sio = 0;
    for (int i = 0; i < samples; ++i) {
      if (!good[i]) continue;
      n0 += 1, si += i, so += offsets[i], sii += double(i) * i, sio += i * offsets[i];
    }
    if (n0 < 0.75 * samples) return false;
    double den = n0 * sii - si * si;
    lineB = den > 0 ? (n0 * sio - si * so) / den : 0;
    lineA = (so - lineB * si) / n0;
    const double limit = round == 0 ? 2.5 : 1.25;
    for (int i = 0; i < samples; ++i)
      good[i] = sign[i] == polarity && std::fabs(offsets[i] - lineA - lineB * i) <= limit;
  }
  int total = 0;
  for (int v : good) total += v;
  if (total < 0.75 * samples) return false;
  const int end = std::max(2, samples / 16);
  int head = 0, tail = 0;
  for (int i = 0; i < end; ++i) head += good[i], tail += good[samples - 1 - i];
  return 3 * head >= end && 3 * tail >= end;
}

// Whether the segment a–b (unit normal n) looks like the edge of a sheet of paper in any of
// `evidence`: an aligned edge along most of it with one polarity, reaching close to both ends.
// Printed rules and text margins run parallel to the border too, but stop well short of the
// page's sides; the border of the top page of a pile runs on until it meets them.
bool paperEdgeAlong(const std::vector<const Evidence*>& evidence, Vec2 a, Vec2 b, Vec2 n) {
  double len = norm(b - a);
  if (len < 8) return false;
  Vec2 d = (b - a) * (1.0 / len);
  const Evidence& first = *evidence.front();
  std::vector<int> hits;
  int sign = 0, supported = 0;
  for (double t = 0; t <= len; t += 1) {
    Vec2 p = a + d * t;
    int hit = -1;  // -1: outside the picture
    for (const Evidence* e : evidence) {
      for (int k = -1; k <= 1 && hit != 1; ++k) {
        int x = roundToInt(p.x + n.x * k), y = roundToInt(p.y + n.y * k);
        if (x < 0 || y < 0 || x >= first.edges.cols || y >= first.edges.rows) continue;
        if (hit < 0) hit = 0;
        if (!e->edges.at<uint8_t>(y, x)) continue;
        double gx = e->dx.at<int16_t>(y, x), gy = e->dy.at<int16_t>(y, x);
        if (aligned(gx, gy, gx * n.x + gy * n.y)) {
          hit = 1;
          sign += gx * n.x + gy * n.y > 0 ? 1 : -1;
        }
      }
      if (hit == 1) break;
    }
    if (hit >= 0) hits.push_back(hit), supported += hit;
  }
  const int total = static_cast<int>(hits.size());
  if (total < 8 || supported < 0.8 * total || std::abs(sign) < 0.9 * supported) return false;
  const int end = std::max(2, total / 5);
  int head = 0, tail = 0;
  for (int i = 0; i < end; ++i) head += hits[i], tail += hits[total - 1 - i];
  return head >= 0.4 * end && tail >= 0.4 * end;
}

// Whether the segment p–q inside the side `side` runs as the page's own print would: through the
// vanishing point of `side` and its opposite `opposite` (parallel to them when they are). The
// pages of a pile lie turned against each other, so the border of the page on top does not;
// a table's rules and a form's frame do.
bool alignedWithPrint(const Line& side, const Line& opposite, Vec2 p, Vec2 q) {
  const double len = norm(q - p);
  if (len < 1) return false;
  const Vec2 d = (q - p) * (1.0 / len), mid = (p + q) * 0.5;
  Vec2 expected = side.dir, vanishing;
  if (intersect(side, opposite, vanishing) && norm(vanishing - mid) > 1e-6 && norm(vanishing - mid) < 1e6)
    expected = (vanishing - mid) * (1.0 / norm(vanishing - mid));
  return std::fabs(cross(expected, d)) < std::sin(kPrintTurn * kPi / 180);
}

// How many sides of `c` have another line of `lines` running near-parallel just inside them
// that looks like a paper edge: such a side is the outline of a pile, not of the page on top.
int innerParallelSides(const Candidate& c, const std::vector<Line>& lines,
                       const std::vector<const Evidence*>& evidence, const Sampler& detail, double sx,
                       double sy) {
  const double radius = std::max(3.0, 1.5 * std::max(sx, sy) + 1.5);
  auto toDetail = [&](Vec2 p) { return Vec2{(p.x + 0.5) * sx - 0.5, (p.y + 0.5) * sy - 0.5}; };
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    const Line& side = *c.sides[i];
    const Line& prev = *c.sides[(i + 3) % 4];  // corner i−1 → corner i
    const Line& next = *c.sides[(i + 1) % 4];  // corner i+1 → corner i+2
    const Vec2 ci = c.corners[i], cj = c.corners[(i + 1) % 4];
    const Vec2 cPrev = c.corners[(i + 3) % 4], cNext = c.corners[(i + 2) % 4];
    const double prevLen = norm(ci - cPrev), nextLen = norm(cNext - cj);
    for (const Line& other : lines) {
      if (&other == &side || &other == &prev || &other == &next) continue;
      if (angleBetween(other.theta, side.theta) > kInnerTurn) continue;
      Vec2 p, q;
      if (!intersect(other, prev, p) || !intersect(other, next, q)) continue;
      // Where the other line crosses the neighbouring sides, as a share of each side measured
      // back from this side's corners: inside the quadrilateral and close to this side. The
      // pages of a pile lie turned against each other, so the gap may widen to one end.
      double sp = dot(ci - p, ci - cPrev) / (prevLen * prevLen);
      double sq = dot(cj - q, cj - cNext) / (nextLen * nextLen);
      if (sp < kInnerMinDepth || sq < kInnerMinDepth || std::max(sp, sq) > kInnerMaxDepth ||
          std::min(sp, sq) > kInnerNearDepth)
        continue;
      const bool near = std::max(sp, sq) <= kInnerNearDepth;
      if (alignedWithPrint(side, *c.sides[(i + 2) % 4], p, q)) continue;
      Vec2 dn{other.n.x * sy, other.n.y * sx};  // the normal through the anisotropic scaling
      dn = dn * (1.0 / norm(dn));
      // On the reduced picture only a near edge counts: further in, a form's rules are as
      // straight and as long.
      if ((near && paperEdgeAlong(evidence, p, q, other.n)) ||
          paperEdgeInDetail(detail, toDetail(p), toDetail(q), dn, radius)) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// Inside/outside contrast along the quadrilateral's border, from the reduced picture.
double borderContrast(const cv::Mat& img, const std::array<Vec2, 4>& q) {
  const int ch = img.channels();
  auto pixel = [&](Vec2 p, double* out) {
    int x = std::clamp(static_cast<int>(std::lround(p.x)), 0, img.cols - 1);
    int y = std::clamp(static_cast<int>(std::lround(p.y)), 0, img.rows - 1);
    const uint8_t* px = img.ptr<uint8_t>(y) + x * ch;
    for (int c = 0; c < 3; ++c) out[c] = px[ch == 1 ? 0 : (ch == 4 ? c + 1 : c)];
  };
  double total = 0;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    Vec2 a = q[i], b = q[(i + 1) % 4];
    Vec2 e = b - a;
    double len = norm(e);
    if (len < 1) continue;
    Vec2 inward{-e.y / len, e.x / len};
    for (int k = 1; k < 8; ++k) {
      Vec2 p = a + e * (k / 8.0);
      Vec2 pin = p + inward * 3, pout = p - inward * 3;
      if (pout.x < 0 || pout.y < 0 || pout.x > img.cols - 1 || pout.y > img.rows - 1) continue;
      double ci[3], co[3];
      pixel(pin, ci);
      pixel(pout, co);
      total += std::sqrt((ci[0] - co[0]) * (ci[0] - co[0]) + (ci[1] - co[1]) * (ci[1] - co[1]) +
                         (ci[2] - co[2]) * (ci[2] - co[2]));
      ++n;
    }
  }
  return n ? total / n : 0;
}

// The weakest side's material step, on the detail picture `s` (q in its pixels, clockwise,
// `scale` detail pixels per reduced pixel). At points along each side, the per-channel median of
// a short run of pixels just inside is compared with one just outside, both beyond the border's
// own blur. Medians pass over print, so a text column, a table cell or a band of rules shows
// paper on both sides (no step), while a white page on a cloth of nearly its own colour still
// shows a small step of the same sign all along. A side's step is the median over its points of
// the difference projected on the side's mean difference, so texture whose steps change sign
// along the side counts for nothing. Sides mostly outside the picture are not judged; with none
// judged the result is large. `flatSides` receives the number of sides below kFlatStep.
double weakestStep(const Sampler& s, const std::array<Vec2, 4>& q, double scale, int* flatSides) {
  constexpr int kSamples = 15, kRun = 7;
  const double from = std::max(2.0, scale), stride = std::max(1.0, 0.6 * scale);
  double weakest = 1e9;
  *flatSides = 0;
  for (int i = 0; i < 4; ++i) {
    const Vec2 a = q[i], b = q[(i + 1) % 4], e = b - a;
    const double len = norm(e);
    if (len < 8) continue;
    const Vec2 inward{-e.y / len, e.x / len};
    std::vector<std::array<double, 3>> diffs;
    for (int k = 0; k < kSamples; ++k) {
      const Vec2 p = a + e * (0.08 + 0.84 * (k + 0.5) / kSamples);
      std::array<std::array<double, kRun>, 3> in{}, out{};
      int nIn = 0, nOut = 0;
      for (int o = 0; o < kRun; ++o) {
        const double depth = from + o * stride;
        double v[3];
        if (s.rgb(p.x + inward.x * depth, p.y + inward.y * depth, v)) {
          for (int c = 0; c < 3; ++c) in[c][nIn] = v[c];
          ++nIn;
        }
        if (s.rgb(p.x - inward.x * depth, p.y - inward.y * depth, v)) {
          for (int c = 0; c < 3; ++c) out[c][nOut] = v[c];
          ++nOut;
        }
      }
      // A side hugging the picture's edge has only a sliver outside: what there is of it counts.
      if (nIn < 3 || nOut < 3) continue;
      std::array<double, 3> d{};
      for (int c = 0; c < 3; ++c) {
        std::nth_element(in[c].begin(), in[c].begin() + nIn / 2, in[c].begin() + nIn);
        std::nth_element(out[c].begin(), out[c].begin() + nOut / 2, out[c].begin() + nOut);
        d[c] = in[c][nIn / 2] - out[c][nOut / 2];
      }
      diffs.push_back(d);
    }
    if (static_cast<int>(diffs.size()) < kSamples / 3) continue;
    double mean[3] = {0, 0, 0};
    for (const auto& d : diffs)
      for (int c = 0; c < 3; ++c) mean[c] += d[c];
    const double length = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
    std::vector<double> along;
    for (const auto& d : diffs)
      along.push_back(length > 0 ? (d[0] * mean[0] + d[1] * mean[1] + d[2] * mean[2]) / length : 0);
    std::nth_element(along.begin(), along.begin() + along.size() / 2, along.end());
    const double step = std::max(0.0, along[along.size() / 2]);
    weakest = std::min(weakest, step);
    if (step < kFlatStep) ++*flatSides;
  }
  return weakest;
}

// ---- refinement on the detail picture ----

struct FitLine {
  Vec2 p, d;  // a point and a unit direction
};

bool intersectFit(const FitLine& a, const FitLine& b, Vec2& out) {
  double den = cross(a.d, b.d);
  if (std::fabs(den) < 1e-9) return false;
  double t = cross(b.p - a.p, b.d) / den;
  out = a.p + a.d * t;
  return true;
}

// Refits the side from `a` to `b` (detail pixels, clockwise polygon) on the detail picture.
FitLine refineSide(const Sampler& s, Vec2 a, Vec2 b, double radius) {
  FitLine original{a, (b - a) * (1.0 / norm(b - a))};
  Vec2 e = b - a;
  double len = norm(e);
  Vec2 d = e * (1.0 / len);
  Vec2 inward{-d.y, d.x};
  // Colour direction separating inside from outside.
  double w[3] = {0, 0, 0};
  int counted = 0;
  for (int k = 1; k < 12; ++k) {
    Vec2 p = a + e * (k / 12.0);
    double ci[3], co[3];
    if (!s.rgb(p.x + inward.x * 2 * radius, p.y + inward.y * 2 * radius, ci)) continue;
    if (!s.rgb(p.x - inward.x * 2 * radius, p.y - inward.y * 2 * radius, co)) continue;
    for (int c = 0; c < 3; ++c) w[c] += ci[c] - co[c];
    ++counted;
  }
  double wn = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  bool signedSearch = counted > 0 && wn / counted > 6;
  if (signedSearch) {
    for (double& c : w) c /= wn;
  } else {
    w[0] = 0.30, w[1] = 0.59, w[2] = 0.11;
  }
  const int samples = std::clamp(static_cast<int>(len / 6), 12, 48);
  const int R = static_cast<int>(std::ceil(radius));
  std::vector<cv::Point2f> points;
  std::vector<double> strengths;
  std::vector<double> profile(2 * R + 3);
  for (int i = 0; i < samples; ++i) {
    double t = 0.07 + 0.86 * (i + 0.5) / samples;
    Vec2 c = a + e * t;
    bool ok = true;
    for (int k = -R - 1; k <= R + 1 && ok; ++k) {
      double sum = 0;
      for (int j = -1; j <= 1; ++j) {
        Vec2 p = c + inward * k + d * (j * 1.5);
        double px[3];
        if (!s.rgb(p.x, p.y, px)) {
          ok = false;
          break;
        }
        sum += w[0] * px[0] + w[1] * px[1] + w[2] * px[2];
      }
      profile[k + R + 1] = sum / 3;
    }
    if (!ok) continue;
    int bestK = 0;
    double best = -1e9;
    for (int k = -R; k <= R; ++k) {
      double g = profile[k + R + 2] - profile[k + R];
      if (!signedSearch) g = std::fabs(g);
      if (g > best) best = g, bestK = k;
    }
    if (best <= 2) continue;
    double offset = bestK;
    if (bestK > -R && bestK < R) {
      auto g = [&](int k) {
        double v = profile[k + R + 2] - profile[k + R];
        return signedSearch ? v : std::fabs(v);
      };
      double gm = g(bestK - 1), g0 = g(bestK), gp = g(bestK + 1);
      double den = gm - 2 * g0 + gp;
      if (den < 0) offset += std::clamp(0.5 * (gm - gp) / den, -0.5, 0.5);
    }
    Vec2 p = c + inward * offset;
    points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    strengths.push_back(best);
  }
  if (points.size() < 6) return original;
  // Keep the steps that are about as strong as the side's typical step: a shadow, an occluder
  // or text next to the border gives weaker or stray steps.
  std::vector<double> sorted = strengths;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  double median = sorted[sorted.size() / 2];
  std::vector<cv::Point2f> kept;
  for (size_t i = 0; i < points.size(); ++i)
    if (strengths[i] >= 0.35 * median) kept.push_back(points[i]);
  for (int round = 0; round < 2 && kept.size() >= 6; ++round) {
    cv::Vec4f fit;
    cv::fitLine(kept, fit, cv::DIST_HUBER, 0, 0.01, 0.01);
    FitLine f{{fit[2], fit[3]}, {fit[0], fit[1]}};
    std::vector<double> residual;
    for (auto& p : kept) residual.push_back(std::fabs(cross(Vec2{p.x, p.y} - f.p, f.d)));
    std::vector<double> r = residual;
    std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
    double limit = std::max(0.75, 2.5 * r[r.size() / 2]);
    std::vector<cv::Point2f> next;
    for (size_t i = 0; i < kept.size(); ++i)
      if (residual[i] <= limit) next.push_back(kept[i]);
    if (round == 1 || next.size() == kept.size() || next.size() < 6) {
      if (std::fabs(cross(f.d, original.d)) > std::sin(4 * kPi / 180)) return original;
      if (dot(f.d, original.d) < 0) f.d = f.d * -1;
      return f;
    }
    kept = std::move(next);
  }
  return original;
}

std::array<Vec2, 4> refine(const Bitmap& detail, const std::array<Vec2, 4>& q, double scale) {
  Sampler s{detail};
  std::array<FitLine, 4> sides;
  double radius = std::max(3.0, 1.5 * scale + 1.5);
  for (int i = 0; i < 4; ++i) sides[i] = refineSide(s, q[i], q[(i + 1) % 4], radius);
  std::array<Vec2, 4> out = q;
  for (int i = 0; i < 4; ++i) {
    Vec2 p;
    // Corner i is where side i−1 meets side i.
    if (!intersectFit(sides[(i + 3) % 4], sides[i], p)) continue;
    if (norm(p - q[i]) > 3 * radius) continue;
    out[i] = p;
  }
  return out;
}

// The top page of a pile: the side from `a` to `b` (detail pixels, clockwise polygon) may be the
// outline of the pile, with the top page's own border running inside it as a faint shadow line
// over the paper below. Looks for one straight step of one polarity inside the side, at most
// `depth` pixels in, that runs along the whole side, end to end; printed rules and text margins
// stop short of the ends or break between lines. The step's line, or nothing.
bool innerBorder(const Sampler& s, Vec2 a, Vec2 b, double depth, double radius, double stride, FitLine& out) {
  const double len = norm(b - a);
  // Offsets inward are counted in strides, so that the work does not grow with the detail
  // picture's size; a stride of up to two pixels still resolves a shadow line.
  const int from = static_cast<int>(std::ceil(2 * radius / stride)) + 1;
  const int to = static_cast<int>(depth / stride);
  if (len < 32 || to - from < 4) return false;
  const Vec2 d = (b - a) * (1.0 / len);
  const Vec2 inward{-d.y, d.x};
  const int K = std::clamp(static_cast<int>(len / 16), 24, 36);
  struct Step {
    float offset, strength;  // signed strength
  };
  constexpr int kStepsPerSample = 4;
  std::vector<std::array<Step, kStepsPerSample>> steps(K);
  std::vector<int> stepCount(K, 0);
  std::vector<double> profile(to - from + 3);
  for (int k = 0; k < K; ++k) {
    const Vec2 c = a + d * (len * (0.04 + 0.92 * (k + 0.5) / K));
    bool ok = true;
    for (int o = from - 1; o <= to + 1 && ok; ++o) {
      int v = 0;
      Vec2 p = c + inward * (o * stride);
      ok = s.grey(p.x, p.y, v);
      profile[o - from + 1] = v / 10.0;
    }
    if (!ok) continue;
    auto g = [&](int o) { return profile[o - from + 2] - profile[o - from]; };
    auto& list = steps[k];
    int& n = stepCount[k];
    for (int o = from; o <= to; ++o) {
      double v = g(o);
      if (std::fabs(v) < 5) continue;
      if (o > from && std::fabs(g(o - 1)) > std::fabs(v)) continue;
      if (o < to && std::fabs(g(o + 1)) >= std::fabs(v)) continue;
      Step st{static_cast<float>(o), static_cast<float>(v)};
      if (n < kStepsPerSample) {
        list[n++] = st;
      } else {
        int weakest = 0;
        for (int i = 1; i < n; ++i)
          if (std::fabs(list[i].strength) < std::fabs(list[weakest].strength)) weakest = i;
        if (std::fabs(list[weakest].strength) < std::fabs(v)) list[weakest] = st;
      }
    }
  }
  // Lines through a step near one end and a step near the other, with the same polarity.
  const int third = K / 3;
  int bestInliers = 0;
  double bestStart = 0, bestEnd = 0;
  for (int ka = 0; ka < third; ka += 3) {
    for (int ia = 0; ia < stepCount[ka]; ++ia) {
      const Step& sa = steps[ka][ia];
      for (int kb = K - 1; kb >= K - third; kb -= 3) {
        for (int ib = 0; ib < stepCount[kb]; ++ib) {
          const Step& sb = steps[kb][ib];
          if ((sa.strength > 0) != (sb.strength > 0)) continue;
          const double slope = (sb.offset - sa.offset) / (kb - ka);
          if (std::fabs(slope * K * stride) > 0.15 * len) continue;  // more than about 8° off the side
          // Lines that miss more samples than an accepted one may are dropped as soon as they do.
          const int allowedMisses = std::min(K - static_cast<int>(std::ceil(0.85 * K)), K - bestInliers);
          int inliers = 0, misses = 0, head = 0, tail = 0;
          for (int k = 0; k < K && misses <= allowedMisses; ++k) {
            const double expected = sa.offset + slope * (k - ka);
            bool hit = false;
            for (int i = 0; i < stepCount[k] && !hit; ++i)
              hit = (steps[k][i].strength > 0) == (sa.strength > 0) &&
                    std::fabs(steps[k][i].offset - expected) <= 1.25;
            inliers += hit;
            misses += !hit;
            if (k < 3) head += hit;
            if (k >= K - 3) tail += hit;
          }
          if (misses > allowedMisses || head == 0 || tail == 0) continue;
          const double start = sa.offset - slope * ka, end = sa.offset + slope * (K - 1 - ka);
          // The most complete line wins; of equals, the one nearer the side.
          if (inliers > bestInliers || (inliers == bestInliers && start + end < bestStart + bestEnd)) {
            bestInliers = inliers, bestStart = start, bestEnd = end;
          }
        }
      }
    }
  }
  if (bestInliers < 0.85 * K) return false;
  const Vec2 p0 = a + d * (len * (0.04 + 0.92 * 0.5 / K)) + inward * (bestStart * stride);
  const Vec2 p1 = a + d * (len * (0.04 + 0.92 * (K - 0.5) / K)) + inward * (bestEnd * stride);
  out = {p0, (p1 - p0) * (1.0 / norm(p1 - p0))};
  return true;
}

// Moves each side of `q` (detail pixels, clockwise) that is the outline of a pile onto the
// border of the page on top, as long as the result stays a sizeable convex quadrilateral.
std::array<Vec2, 4> topPage(const Bitmap& detail, const std::array<Vec2, 4>& q, double scale) {
  Sampler s{detail};
  const double radius = std::max(3.0, 1.5 * scale + 1.5);
  std::array<FitLine, 4> sides;
  bool moved = false;
  for (int i = 0; i < 4; ++i) {
    const Vec2 a = q[i], b = q[(i + 1) % 4];
    sides[i] = {a, (b - a) * (1.0 / norm(b - a))};
    const double depth = 0.25 * std::min(norm(a - q[(i + 3) % 4]), norm(q[(i + 2) % 4] - b));
    FitLine inner;
    if (!innerBorder(s, a, b, depth, radius, std::max(1.0, scale / 2), inner)) continue;
    // Print runs parallel to the page's border: in the picture, through the vanishing point of
    // this side and the opposite one. The pages of a pile lie turned against each other, so the
    // top page's border does not; a line that does is a printed rule or an aligned column.
    const FitLine side{a, (b - a) * (1.0 / norm(b - a))};
    const Vec2 c = q[(i + 2) % 4], e = q[(i + 3) % 4];
    const FitLine opposite{c, (e - c) * (1.0 / norm(e - c))};
    Vec2 expected = side.d, vanishing;
    if (intersectFit(side, opposite, vanishing) && norm(vanishing - inner.p) > 1e-6 &&
        norm(vanishing - inner.p) < 1e6) {
      expected = (vanishing - inner.p) * (1.0 / norm(vanishing - inner.p));
    }
    const double turn = std::asin(std::min(1.0, std::fabs(cross(expected, inner.d)))) * 180 / kPi;
    if (turn < 1.0) continue;
    sides[i] = inner, moved = true;
  }
  if (!moved) return q;
  std::array<Vec2, 4> out;
  for (int i = 0; i < 4; ++i)
    if (!intersectFit(sides[(i + 3) % 4], sides[i], out[i])) return q;
  if (polygonArea(out) < 0.5 * polygonArea(q)) return q;
  for (int i = 0; i < 4; ++i)
    if (cross(out[i] - out[(i + 3) % 4], out[(i + 1) % 4] - out[i]) <= 0) return q;
  return out;
}

// Orders a clockwise (y-down) polygon so that it starts at the corner nearest the picture's
// top-left, giving top-left, top-right, bottom-right, bottom-left.
std::array<CGPoint, 4> orderedCorners(const std::array<Vec2, 4>& q) {
  // The top-left corner is the one of the top side, the side whose midpoint is highest, that
  // lies further left.
  int top = 0;
  double best = 1e300;
  for (int i = 0; i < 4; ++i) {
    double my = (q[i].y + q[(i + 1) % 4].y) / 2;
    if (my < best) best = my, top = i;
  }
  // Side `top` runs clockwise from corner top to top+1: left to right on a page seen upright.
  std::array<CGPoint, 4> out;
  for (int i = 0; i < 4; ++i) {
    const Vec2& p = q[(top + i) % 4];
    out[i] = {p.x, p.y};
  }
  return out;
}

double overlapArea(const std::array<Vec2, 4>& a, const std::array<Vec2, 4>& b) {
  std::vector<cv::Point2f> pa, pb, inter;
  for (auto& p : a) pa.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  for (auto& p : b) pb.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  return cv::intersectConvexConvex(pa, pb, inter, true);
}

cv::Mat wrap(const Bitmap& bm) {
  return cv::Mat(bm.height(), bm.width(), CV_8UC4, const_cast<uint32_t*>(bm.data()));
}

}  // namespace

void SKStrongestSobel(const cv::Mat& img, cv::Mat& dx, cv::Mat& dy) {
  CV_Assert(img.type() == CV_8UC4);
  const int w = img.cols, h = img.rows, lanes = w * 4;
  dx.create(img.size(), CV_16S);
  dy.create(img.size(), CV_16S);
  auto reflect = [](int i, int n) { return n == 1 ? 0 : i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; };
  // Column sums (1, 2, 1) and differences (−1, 0, 1) of the three rows, with one pixel of
  // reflected border either side.
  std::vector<int16_t> sums(lanes + 8), diffs(lanes + 8);
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
#endif
  for (int y = 0; y < h; ++y) {
    const uint8_t* above = img.ptr<uint8_t>(reflect(y - 1, h));
    const uint8_t* here = img.ptr<uint8_t>(y);
    const uint8_t* below = img.ptr<uint8_t>(reflect(y + 1, h));
    int16_t* vs = sums.data() + 4;
    int16_t* vd = diffs.data() + 4;
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= lanes; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
      const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
      const __m128i mlo = _mm_unpacklo_epi8(m, zero), mhi = _mm_unpackhi_epi8(m, zero);
      const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + i), _mm_add_epi16(_mm_add_epi16(alo, blo), _mm_add_epi16(mlo, mlo)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + i + 8), _mm_add_epi16(_mm_add_epi16(ahi, bhi), _mm_add_epi16(mhi, mhi)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(vd + i), _mm_sub_epi16(blo, alo));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(vd + i + 8), _mm_sub_epi16(bhi, ahi));
    }
#endif
    for (; i < lanes; ++i) {
      vs[i] = static_cast<int16_t>(above[i] + 2 * here[i] + below[i]);
      vd[i] = static_cast<int16_t>(below[i] - above[i]);
    }
    const int left = reflect(-1, w), right = reflect(w, w);
    for (int c = 0; c < 4; ++c) {
      vs[-4 + c] = vs[left * 4 + c], vd[-4 + c] = vd[left * 4 + c];
      vs[lanes + c] = vs[right * 4 + c], vd[lanes + c] = vd[right * 4 + c];
    }
    int16_t* ox = dx.ptr<int16_t>(y);
    int16_t* oy = dy.ptr<int16_t>(y);
    int x = 0;
#if defined(__SSE2__)
    // Four pixels a round: per channel the pair (dx, dy) as one 32-bit lane, and its squared
    // length beside it.
    for (; x + 4 <= w; x += 4) {
      __m128i pair[4], mag[4];
      for (int half = 0; half < 2; ++half) {
        const int j = x * 4 + half * 8;
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vs + j - 4));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vs + j + 4));
        const __m128i dl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vd + j - 4));
        const __m128i dm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vd + j));
        const __m128i dr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vd + j + 4));
        const __m128i gx = _mm_sub_epi16(r, l);
        const __m128i gy = _mm_add_epi16(_mm_add_epi16(dl, dr), _mm_add_epi16(dm, dm));
        pair[2 * half] = _mm_unpacklo_epi16(gx, gy);
        pair[2 * half + 1] = _mm_unpackhi_epi16(gx, gy);
        mag[2 * half] = _mm_madd_epi16(pair[2 * half], pair[2 * half]);
        mag[2 * half + 1] = _mm_madd_epi16(pair[2 * half + 1], pair[2 * half + 1]);
      }
      // Pixel-major (lanes A, B, G, R) to channel-major (lanes pixels 0…3).
      auto transpose = [](__m128i* v) {
        const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]), t1 = _mm_unpacklo_epi32(v[2], v[3]);
        const __m128i t2 = _mm_unpackhi_epi32(v[0], v[1]), t3 = _mm_unpackhi_epi32(v[2], v[3]);
        v[0] = _mm_unpacklo_epi64(t0, t1), v[1] = _mm_unpackhi_epi64(t0, t1);
        v[2] = _mm_unpacklo_epi64(t2, t3), v[3] = _mm_unpackhi_epi64(t2, t3);
      };
      transpose(pair);
      transpose(mag);
      auto select = [](__m128i mask, __m128i a, __m128i b) {  // mask ? a : b
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
      };
      const __m128i two = _mm_cmpgt_epi32(mag[2], mag[1]);
      const __m128i best = select(two, pair[2], pair[1]), bestMag = select(two, mag[2], mag[1]);
      const __m128i chosen = select(_mm_cmpgt_epi32(mag[3], bestMag), pair[3], best);
      // Low halves dx, high halves dy, each sign-extended and packed to four int16.
      const __m128i gx = _mm_srai_epi32(_mm_slli_epi32(chosen, 16), 16), gy = _mm_srai_epi32(chosen, 16);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(ox + x), _mm_packs_epi32(gx, gx));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(oy + x), _mm_packs_epi32(gy, gy));
    }
#endif
    for (; x < w; ++x) {
      int bx = 0, by = 0, best = -1;
      for (int c = 1; c < 4; ++c) {
        const int j = x * 4 + c;
        const int gx = vs[j + 4] - vs[j - 4], gy = vd[j - 4] + 2 * vd[j] + vd[j + 4];
        const int m = gx * gx + gy * gy;
        if (m > best) best = m, bx = gx, by = gy;
      }
      ox[x] = static_cast<int16_t>(bx);
      oy[x] = static_cast<int16_t>(by);
    }
  }
}

void SKCannyL2(const cv::Mat& dx, const cv::Mat& dy, cv::Mat& edges, int lowThreshold, int highThreshold) {
  CV_Assert(dx.type() == CV_16S && dy.type() == CV_16S && dx.size() == dy.size());
  CV_Assert(0 <= lowThreshold && lowThreshold <= highThreshold && highThreshold <= 32767);
  const int w = dx.cols, h = dx.rows;
  const int low = lowThreshold * lowThreshold, high = highThreshold * highThreshold;  // at most 32767²
  // 0: kept, not (yet) an edge; 1: not an edge; 2: an edge. One pixel of border, never an edge.
  const int step = w + 2;
  std::vector<uint8_t> map(static_cast<size_t>(h + 2) * step, 1);
  std::vector<uint8_t*> stack;
  // Squared lengths of the rows above, at and below the current one, with a zero either side and
  // room for a full vector read past the last pixel.
  const int stride = w + 16;
  std::vector<int32_t> rows(3 * static_cast<size_t>(stride), 0);
  int32_t* mag[3] = {rows.data() + 1, rows.data() + stride + 1, rows.data() + 2 * stride + 1};
  auto fill = [&](int32_t* m, int y) {
    if (y >= h) {
      std::fill(m - 1, m + w + 1, 0);
      return;
    }
    const int16_t* gx = dx.ptr<int16_t>(y);
    const int16_t* gy = dy.ptr<int16_t>(y);
    int x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= w; x += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + x));
      const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x), _mm_madd_epi16(lo, lo));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x + 4), _mm_madd_epi16(hi, hi));
    }
#endif
    for (; x < w; ++x) m[x] = gx[x] * gx[x] + gy[x] * gy[x];
  };
  fill(mag[2], 0);
  constexpr int kTan22 = 13573;  // tan 22.5° × 2¹⁵, rounded
#if defined(__SSE2__)
  const __m128i vLow = _mm_set1_epi32(low), vHigh = _mm_set1_epi32(high);
  const __m128i tan22 = _mm_set1_epi16(kTan22), zero = _mm_setzero_si128();
#endif
  for (int y = 0; y < h; ++y) {
    std::swap(mag[0], mag[1]);
    std::swap(mag[1], mag[2]);
    fill(mag[2], y + 1);
    const int32_t* up = mag[0];
    const int32_t* at = mag[1];
    const int32_t* down = mag[2];
    const int16_t* gx = dx.ptr<int16_t>(y);
    const int16_t* gy = dy.ptr<int16_t>(y);
    uint8_t* out = map.data() + static_cast<size_t>(y + 1) * step + 1;
    int x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= w; x += 8) {
      const __m128i sx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + x));
      const __m128i sy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + x));
      // |dx| and |dy| (at most 1020 and so exact in 16 bits), |dx| × tan in 32 bits.
      const __m128i nx = _mm_srai_epi16(sx, 15), ny = _mm_srai_epi16(sy, 15);
      const __m128i ax = _mm_sub_epi16(_mm_xor_si128(sx, nx), nx), ay = _mm_sub_epi16(_mm_xor_si128(sy, ny), ny);
      const __m128i pl = _mm_mullo_epi16(ax, tan22), ph = _mm_mulhi_epu16(ax, tan22);
      // Diagonals: s = −1 where dx and dy differ in sign.
      const __m128i opposite = _mm_srai_epi16(_mm_xor_si128(sx, sy), 15);
      __m128i keep[2], strong[2];
      for (int half = 0; half < 2; ++half) {
        const int j = x + 4 * half;
        const __m128i xs = half ? _mm_unpackhi_epi16(ax, zero) : _mm_unpacklo_epi16(ax, zero);
        const __m128i ys = _mm_slli_epi32(half ? _mm_unpackhi_epi16(ay, zero) : _mm_unpacklo_epi16(ay, zero), 15);
        const __m128i tg22 = half ? _mm_unpackhi_epi16(pl, ph) : _mm_unpacklo_epi16(pl, ph);
        const __m128i tg67 = _mm_add_epi32(tg22, _mm_slli_epi32(xs, 16));
        const __m128i neg = half ? _mm_unpackhi_epi16(opposite, opposite) : _mm_unpacklo_epi16(opposite, opposite);
        auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i m = load(at + j);
        const __m128i horizontalDir = _mm_cmplt_epi32(ys, tg22);
        const __m128i verticalDir = _mm_cmpgt_epi32(ys, tg67);
        // m > a and m ≥ b.
        auto aheadOf = [&](__m128i a, __m128i b) { return _mm_andnot_si128(_mm_cmpgt_epi32(b, m), _mm_cmpgt_epi32(m, a)); };
        const __m128i horizontal = aheadOf(load(at + j - 1), load(at + j + 1));
        const __m128i vertical = aheadOf(load(up + j), load(down + j));
        // s = 1: up-left and down-right; s = −1: up-right and down-left.
        const __m128i diagonalMain = _mm_and_si128(_mm_cmpgt_epi32(m, load(up + j - 1)), _mm_cmpgt_epi32(m, load(down + j + 1)));
        const __m128i diagonalAnti = _mm_and_si128(_mm_cmpgt_epi32(m, load(up + j + 1)), _mm_cmpgt_epi32(m, load(down + j - 1)));
        const __m128i diagonal = _mm_or_si128(_mm_and_si128(neg, diagonalAnti), _mm_andnot_si128(neg, diagonalMain));
        const __m128i otherDir = _mm_andnot_si128(_mm_or_si128(horizontalDir, verticalDir), _mm_set1_epi32(-1));
        const __m128i isMax = _mm_or_si128(_mm_or_si128(_mm_and_si128(horizontalDir, horizontal), _mm_and_si128(verticalDir, vertical)),
                                           _mm_and_si128(otherDir, diagonal));
        keep[half] = _mm_and_si128(isMax, _mm_cmpgt_epi32(m, vLow));
        strong[half] = _mm_and_si128(keep[half], _mm_cmpgt_epi32(m, vHigh));
      }
      // 1 + kept − 2 × strong (lanes −1 where true): 1 not kept, 0 kept, 2 an edge.
      const __m128i kept16 = _mm_packs_epi32(keep[0], keep[1]), strong16 = _mm_packs_epi32(strong[0], strong[1]);
      const __m128i value = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_set1_epi16(1), kept16), strong16), strong16);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(value, value));
      int bits = _mm_movemask_epi8(_mm_packs_epi16(strong16, strong16)) & 0xff;
      while (bits) {
        const int b = __builtin_ctz(bits);
        bits &= bits - 1;
        stack.push_back(out + x + b);
      }
    }
#endif
    for (; x < w; ++x) {
      const int m = at[x];
      uint8_t v = 1;
      if (m > low) {
        const int sx = gx[x], sy = gy[x];
        const int ax = std::abs(sx), ay = std::abs(sy) << 15;
        const int tg22 = ax * kTan22;
        bool isMax;
        if (ay < tg22) {
          isMax = m > at[x - 1] && m >= at[x + 1];
        } else if (ay > tg22 + (ax << 16)) {
          isMax = m > up[x] && m >= down[x];
        } else {
          const int s = (sx ^ sy) < 0 ? -1 : 1;
          isMax = m > up[x - s] && m > down[x + s];
        }
        if (isMax) v = m > high ? 2 : 0;
      }
      out[x] = v;
      if (v == 2) stack.push_back(out + x);
    }
  }
  const ptrdiff_t neighbours[8] = {-step - 1, -step, -step + 1, -1, 1, step - 1, step, step + 1};
  while (!stack.empty()) {
    uint8_t* p = stack.back();
    stack.pop_back();
    for (const ptrdiff_t d : neighbours) {
      if (!p[d]) p[d] = 2, stack.push_back(p + d);
    }
  }
  edges.create(h, w, CV_8U);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = map.data() + static_cast<size_t>(y + 1) * step + 1;
    uint8_t* o = edges.ptr<uint8_t>(y);
    for (int x = 0; x < w; ++x) o[x] = in[x] == 2 ? 255 : 0;
  }
}

cv::Mat SKReduceByWholeFactor(const cv::Mat& source, int factor) {
  const int ww = source.cols / factor, wh = source.rows / factor;
  cv::Mat out(wh, ww, CV_8UC4);
  if (factor == 2) {
    // OpenCV's own 2 × 2 path is vectorised already (and rounds halves up, not to even).
    cv::resize(source(cv::Rect(0, 0, ww * 2, wh * 2)), out, out.size(), 0, 0, cv::INTER_AREA);
    return out;
  }
  // The block sums are whole numbers; their mean is formed as float(sum) × (1 / area) and
  // rounded to the nearest, halves to even, as cv::resize forms it.
  const float scale = 1.f / static_cast<float>(factor * factor);
  const size_t lanes = static_cast<size_t>(ww) * 4;
#if defined(__SSE2__)
  // Up to 16 × 16 blocks the sums fit 16 bits: the rows of a block are added byte lane by byte
  // lane, then each block's columns, two pixels (eight lanes) a load.
  if (factor <= 16) {
    const size_t used = lanes * factor;  // bytes of a source row inside whole blocks
    std::vector<uint16_t> column(used + 8);
    const __m128i zero = _mm_setzero_si128();
    const __m128 k = _mm_set1_ps(scale);
    for (int y = 0; y < wh; ++y) {
      uint16_t* c = column.data();
      for (int r = 0; r < factor; ++r) {
        const uint8_t* row = source.ptr<uint8_t>(y * factor + r);
        size_t i = 0;
        for (; i + 16 <= used; i += 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
          __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
          if (r) {
            lo = _mm_add_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i)));
            hi = _mm_add_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 8)));
          }
          _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i), lo);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i + 8), hi);
        }
        for (; i < used; ++i) c[i] = static_cast<uint16_t>((r ? c[i] : 0) + row[i]);
      }
      // Each block's four channel sums, as 32-bit lanes.
      auto block = [&](int x) {
        const uint16_t* p = c + static_cast<size_t>(x) * factor * 4;
        __m128i s = zero;
        int j = 0;
        for (; j + 2 <= factor; j += 2) s = _mm_add_epi16(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j * 4)));
        s = _mm_add_epi16(s, _mm_srli_si128(s, 8));
        if (j < factor) s = _mm_add_epi16(s, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + j * 4)));
        return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(s, zero)), k));
      };
      uint8_t* o = out.ptr<uint8_t>(y);
      int x = 0;
      for (; x + 4 <= ww; x += 4) {
        const __m128i a = _mm_packs_epi32(block(x), block(x + 1)), b = _mm_packs_epi32(block(x + 2), block(x + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x * 4), _mm_packus_epi16(a, b));
      }
      for (; x < ww; ++x) {
        const __m128i v = _mm_packus_epi16(_mm_packs_epi32(block(x), zero), zero);
        const int32_t word = _mm_cvtsi128_si32(v);
        std::memcpy(o + x * 4, &word, 4);
      }
    }
    return out;
  }
#endif
  std::vector<int32_t> sums(lanes + 4);
  for (int y = 0; y < wh; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int r = 0; r < factor; ++r) {
      const uint8_t* row = source.ptr<uint8_t>(y * factor + r);
      int32_t* s = sums.data();
      for (int x = 0; x < ww; ++x, s += 4) {
        const uint8_t* p = row + static_cast<size_t>(x) * factor * 4;
        int32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        for (int k = 0; k < factor; ++k, p += 4) c0 += p[0], c1 += p[1], c2 += p[2], c3 += p[3];
        s[0] += c0, s[1] += c1, s[2] += c2, s[3] += c3;
      }
    }
    uint8_t* o = out.ptr<uint8_t>(y);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(scale);
    for (; i + 16 <= lanes; i += 16) {
      __m128i q[4];
      for (int j = 0; j < 4; ++j) {
        const __m128 v = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&sums[i + 4 * j])));
        q[j] = _mm_cvtps_epi32(_mm_mul_ps(v, k));  // the rounding mode's nearest, halves to even
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                       _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
    }
#endif
    for (; i < lanes; ++i) o[i] = static_cast<uint8_t>(std::lrint(static_cast<float>(sums[i]) * scale));
  }
  return out;
}

namespace {

// ---- the stages of a detection ----

// The picture at the working scale, in the three renderings the evidence is gathered from.
struct WorkingPicture {
  int factor = 1;             // picture pixels per working pixel, each way
  int width = 0, height = 0;  // working pixels
  cv::Mat work;               // the picture reduced (a view of it when not reduced)
  cv::Mat closed;             // `work` with dark thin strokes (text, rules) closed away
  cv::Mat half;               // `closed` at half scale
};

// Stage 1. `picture` reduced by the whole factor that brings its longer side nearest to
// kWorkingLongSide, and its renderings; nothing when the reduced picture is narrower or lower
// than kMinWorkingSide.
std::optional<WorkingPicture> reduceToWorkingScale(const Bitmap& picture) {
  WorkingPicture w;
  const int longSide = std::max(picture.width(), picture.height());
  w.factor = std::max(1, static_cast<int>(std::lround(static_cast<double>(longSide) / kWorkingLongSide)));
  w.width = picture.width() / w.factor, w.height = picture.height() / w.factor;
  if (w.width < kMinWorkingSide || w.height < kMinWorkingSide) return std::nullopt;
  if (w.factor == 1) w.work = wrap(picture)(cv::Rect(0, 0, w.width, w.height));
  else w.work = SKReduceByWholeFactor(wrap(picture), w.factor);
  static const cv::Mat kernel =
      cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kStrokeClosing, kStrokeClosing));
  cv::morphologyEx(w.work, w.closed, cv::MORPH_CLOSE, kernel);
  cv::pyrDown(w.closed, w.half);
  return w;
}

// The edge evidence of the three renderings.
struct EvidenceSet {
  Evidence plain;     // of `work`
  Evidence clean;     // of `closed`
  Evidence coarse;    // of `half`
  Evidence coarseUp;  // `coarse` at the working scale, so that support is read at one scale
  // Where a side's support is read, in this order.
  std::vector<const Evidence*> support() const { return {&clean, &plain, &coarseUp}; }
};

// Stage 2. Gradients and thin edges of each rendering of `w`.
EvidenceSet gatherEvidenceSet(const WorkingPicture& w) {
  EvidenceSet e;
  e.plain = gatherEvidence(w.work, kPlainEdgeLow, kPlainEdgeHigh);
  e.clean = gatherEvidence(w.closed, kCleanEdgeLow, kCleanEdgeHigh);
  e.coarse = gatherEvidence(w.half, kCleanEdgeLow, kCleanEdgeHigh);
  cv::resize(e.coarse.edges, e.coarseUp.edges, w.work.size(), 0, 0, cv::INTER_NEAREST);
  cv::resize(e.coarse.dx, e.coarseUp.dx, w.work.size(), 0, 0, cv::INTER_NEAREST);
  cv::resize(e.coarse.dy, e.coarseUp.dy, w.work.size(), 0, 0, cv::INTER_NEAREST);
  return e;
}

// Stage 3. The peaks of the oriented vote over all three renderings (the coarse one's votes
// scaled to the working picture) with at least `minVotes`; on a still image also the peaks of
// the vote without the plain rendering (steps from one material to another, without thin
// strokes) that are not already among them. Lines as voted, not yet fitted.
std::vector<Line> voteForLines(const EvidenceSet& e, int width, int height, double minVotes, bool stillImage) {
  const int diag = static_cast<int>(std::ceil(std::hypot(width, height)));
  cv::Mat votes = cv::Mat::zeros(2 * diag + 1, kThetaBins, CV_32F), acc;
  voteLines(e.clean, 1.0, votes, diag);
  voteLines(e.coarse, kCoarseScale, votes, diag);
  cv::Mat steps;  // the votes without thin strokes
  if (stillImage) cv::transpose(votes, steps);
  voteLines(e.plain, 1.0, votes, diag);
  cv::transpose(votes, acc);  // rows θ, columns ρ for the peak search
  std::vector<Line> lines = peakLines(acc, diag, minVotes, kMaxLines, kLinesPerSector);
  if (stillImage) {
    // The rules of a ruled pad or a table outvote the page's border in their direction and can
    // fill that direction's share of lines; the strongest steps are weighed too.
    for (Line& l : peakLines(steps, diag, minVotes, kMaxLines, kLinesPerSector)) {
      bool duplicate = false;
      for (const Line& o : lines) duplicate = duplicate || sameLine(o, l, kPeakTurn, kPeakOffset);
      if (!duplicate) lines.push_back(std::move(l));
    }
  }
  return lines;
}

// Stage 4. Each of `lines` fitted to its own edge pixels in `evidence` and its support sampled
// along it; peaks that the fit moved onto the same line count once (the first one stays).
std::vector<Line> fitLines(std::vector<Line> lines, const std::vector<const Evidence*>& evidence, int width,
                           int height) {
  for (Line& l : lines) sampleSupport(l, evidence, width, height);
  std::vector<Line> distinct;
  for (Line& l : lines) {
    bool same = false;
    for (const Line& o : distinct) same = same || sameLine(o, l, kFittedTurn, kFittedOffset);
    if (!same) distinct.push_back(std::move(l));
  }
  return distinct;
}

// Two roughly parallel lines (indices into the line list) far enough apart to be opposite
// sides, and their mean direction as a line direction 0…π.
struct Pair {
  int a, b;
  double theta;
};

// Stage 5. Every pair of `lines` turned by at most kOppositeTurn against each other whose
// distances from the picture's centre differ by at least kOppositeGap of `minSide`.
std::vector<Pair> oppositePairs(const std::vector<Line>& lines, int width, int height, double minSide) {
  std::vector<Pair> pairs;
  const Vec2 center{width / 2.0, height / 2.0};
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (angleBetween(lines[i].theta, lines[j].theta) > kOppositeTurn) continue;
      double di = dot(lines[i].n, center) - lines[i].rho;
      double dj = dot(lines[j].n, center) - lines[j].rho;
      if (dot(lines[i].n, lines[j].n) < 0) dj = -dj;
      if (std::fabs(di - dj) < minSide * kOppositeGap) continue;
      double ti = lines[i].theta, tj = lines[j].theta;
      if (std::fabs(ti - tj) > kPi / 2) (ti < tj ? ti : tj) += kPi;
      double t = std::fmod((ti + tj) / 2, kPi);
      pairs.push_back({static_cast<int>(i), static_cast<int>(j), t});
    }
  }
  return pairs;
}

// Stage 6. The quadrilaterals of two pairs at least kPairsTurn apart in direction, with four
// different lines, that pass the settings' geometry test (judge), with their first scores. The
// candidates point into `lines`, which must outlive them unchanged.
std::vector<Candidate> quadrilaterals(const std::vector<Line>& lines, const std::vector<Pair>& pairs, int width,
                                      int height, const SKPageDetectorSettings& settings) {
  std::vector<Candidate> candidates;
  for (size_t p = 0; p < pairs.size(); ++p) {
    for (size_t r = p + 1; r < pairs.size(); ++r) {
      const Pair& P = pairs[p];
      const Pair& Q = pairs[r];
      if (angleBetween(P.theta, Q.theta) < kPairsTurn) continue;
      if (P.a == Q.a || P.a == Q.b || P.b == Q.a || P.b == Q.b) continue;
      const Line& a = lines[P.a];
      const Line& b = lines[P.b];
      const Line& c = lines[Q.a];
      const Line& d = lines[Q.b];
      Candidate cand;
      if (!intersect(a, c, cand.corners[0]) || !intersect(c, b, cand.corners[1]) ||
          !intersect(b, d, cand.corners[2]) || !intersect(d, a, cand.corners[3]))
        continue;
      cand.sides = {&c, &b, &d, &a};
      if (!judge(cand, width, height, settings)) continue;
      candidates.push_back(cand);
    }
  }
  return candidates;
}

// What the second look at a quadrilateral reads besides the quadrilateral itself.
struct SecondLook {
  const cv::Mat& closed;                          // the working picture without thin strokes
  const std::vector<Line>& lines;                 // every fitted line
  const std::vector<const Evidence*>& evidence;   // where support is read
  const Sampler& detail;                          // the larger picture
  double sx, sy;                                  // detail pixels per working pixel, each way
  int factor;                                     // picture pixels per working pixel
  const SKPageDetectorSettings& settings;

  // Pixel centres of the working picture to those of the detail picture.
  std::array<Vec2, 4> inDetail(const std::array<Vec2, 4>& w) const {
    std::array<Vec2, 4> q;
    for (int i = 0; i < 4; ++i) q[i] = {(w[i].x + 0.5) * sx - 0.5, (w[i].y + 0.5) * sy - 0.5};
    return q;
  }
};

// Stage 7a. The second look at `c`: its score gains up to kContrastBonus for the contrast
// across its border and loses kPileSidePenalty for each side that is the outline of a pile; on
// a still image it loses for weak and flat material steps (and records its weakest step), and
// with a guide what the guide finds wanting. Nothing else raises a score.
void takeSecondLook(Candidate& c, const SecondLook& look) {
  const SKPageDetectorSettings& settings = look.settings;
  double contrast = borderContrast(look.closed, c.corners);
  c.score += kContrastBonus * std::min(1.0, contrast / kFullContrast);
  if (settings.stillImage) {
    // One flat side may be the top page's border over a sheet of the same paper; a box of the
    // print has several.
    int flat = 0;
    c.step = weakestStep(look.detail, look.inDetail(c.corners), std::max(look.sx, look.sy), &flat);
    c.score -= kStepPenalty * std::max(0.0, 1 - c.step / kStepContrast) + kFlatSidePenalty * std::max(0, flat - 1);
  }
  c.score -= kPileSidePenalty * innerParallelSides(c, look.lines, look.evidence, look.detail, look.sx, look.sy);
  if (settings.guide && settings.guideWeight > 0) {
    std::array<CGPoint, 4> q;
    for (int i = 0; i < 4; ++i)
      q[i] = CGPointMake((c.corners[i].x + 0.5) * look.factor - 0.5, (c.corners[i].y + 0.5) * look.factor - 0.5);
    c.score -= settings.guideWeight * (1 - std::clamp(settings.guide(q), 0.0, 1.0));
  }
  c.adjusted = true;
}

constexpr auto kBestFirst = [](const Candidate& x, const Candidate& y) { return x.score > y.score; };

// Stage 7. `candidates` (not empty) sorted best first after the second look. The second look is
// slow and raises no score by more than kContrastBonus, so candidates get it best first until
// the rest cannot overtake the best looked-at score; the rest keep their first scores.
void rankCandidates(std::vector<Candidate>& candidates, const SecondLook& look) {
  std::sort(candidates.begin(), candidates.end(), kBestFirst);
  double bestAdjusted = -1e9;
  for (Candidate& c : candidates) {
    if (c.score + kContrastBonus < bestAdjusted) break;
    takeSecondLook(c, look);
    bestAdjusted = std::max(bestAdjusted, c.score);
  }
  std::sort(candidates.begin(), candidates.end(), kBestFirst);
}

// Stage 8. The outermost convincing outline moved to the front of `candidates` (ranked): a
// quadrilateral that holds the best one and shares two of its sides is the page when it scores
// within kOuterMargin, and the best one a band or a box of the page's own print (a header bar, a
// table, a band of ruled lines ending at a rule). Repeated while an outer one wins, at most
// kOuterRounds times.
void preferOuterOutline(std::vector<Candidate>& candidates, const SecondLook& look) {
  for (int round = 0; round < kOuterRounds; ++round) {
    Candidate& best = candidates.front();
    Candidate* outer = nullptr;
    for (size_t k = 1; k < candidates.size(); ++k) {
      Candidate& c = candidates[k];
      if (c.score + kContrastBonus < best.score - kOuterMargin) break;
      if (c.area < kOuterGrowth * best.area || (outer && c.area <= outer->area)) continue;
      int shared = 0;
      for (const Line* a : c.sides)
        for (const Line* b : best.sides) shared += a == b;
      if (shared < kOuterSharedSides || overlapArea(c.corners, best.corners) < kOuterHolds * best.area) continue;

      if (!c.adjusted) takeSecondLook(c, look);
      if (look.settings.stillImage && c.step < kOuterStepShare * best.step) continue;
      if (c.score >= best.score - kOuterMargin) outer = &c;
    }
    if (!outer) break;
    std::swap(*outer, best);
  }
}

// Stage 9. The results among `candidates` (ranked), best first: each one that overlaps no better
// result by more than kSeparateOverlap of the smaller's area, at most `maximumObservations`
// (0: no limit).
std::vector<const Candidate*> separateResults(const std::vector<Candidate>& candidates, int maximumObservations) {
  std::vector<const Candidate*> kept;
  for (const Candidate& c : candidates) {
    bool overlaps = false;
    for (const Candidate* k : kept) {
      double inter = overlapArea(c.corners, k->corners);
      if (inter > kSeparateOverlap * std::min(c.area, k->area)) {
        overlaps = true;
        break;
      }
    }
    if (overlaps) continue;
    kept.push_back(&c);
    if (maximumObservations > 0 && static_cast<int>(kept.size()) >= maximumObservations) break;
  }
  return kept;
}

// Stage 10. Each of `kept` with a confidence (its score clamped to 0…1) of at least
// `minimumConfidence`, in `detail`'s pixels: a side that is the outline of a pile moved onto
// the top page's border (topPage), the sides refitted (refine), the corners ordered from the
// top left.
std::vector<SKDetectedPage> placeOnDetail(const std::vector<const Candidate*>& kept, const Bitmap& detail,
                                          const SecondLook& look, double minimumConfidence) {
  std::vector<SKDetectedPage> out;
  for (const Candidate* c : kept) {
    double confidence = std::clamp(c->score, 0.0, 1.0);
    if (confidence < minimumConfidence) continue;
    std::array<Vec2, 4> q = topPage(detail, look.inDetail(c->corners), std::max(look.sx, look.sy));
    q = refine(detail, q, std::max(look.sx, look.sy));
    out.push_back({orderedCorners(q), confidence});
  }
  return out;
}

std::vector<SKDetectedPage> detect(const Bitmap& picture, const Bitmap& detail,
                                   const SKPageDetectorSettings& settings) {
  const std::optional<WorkingPicture> working = reduceToWorkingScale(picture);
  if (!working) return {};
  const WorkingPicture& w = *working;
  const EvidenceSet renderings = gatherEvidenceSet(w);
  const std::vector<const Evidence*> evidence = renderings.support();

  const double minSide = settings.minimumSize * std::min(w.width, w.height);
  const double minVotes = std::max(kMinLineVotes, kLineVotesPerSide * minSide);
  const std::vector<Line> lines =
      fitLines(voteForLines(renderings, w.width, w.height, minVotes, settings.stillImage), evidence, w.width, w.height);
  std::vector<Candidate> candidates =
      quadrilaterals(lines, oppositePairs(lines, w.width, w.height, minSide), w.width, w.height, settings);
  if (candidates.empty()) return {};

  const Sampler detailSampler{detail};
  const SecondLook look{w.closed,
                        lines,
                        evidence,
                        detailSampler,
                        static_cast<double>(detail.width()) / picture.width() * w.factor,
                        static_cast<double>(detail.height()) / picture.height() * w.factor,
                        w.factor,
                        settings};
  rankCandidates(candidates, look);
  preferOuterOutline(candidates, look);
  return placeOnDetail(separateResults(candidates, settings.maximumObservations), detail, look,
                       settings.minimumConfidence);
}

}  // namespace

SKPageDetectorSettings SKStillImageSettings() {
  SKPageDetectorSettings s;
  s.minimumAspectRatio = 0.15;
  s.maximumAspectRatio = 1.0;
  // 5 % of a 16:9 picture at an aspect of 0.15 has a short side of 0.115 of the picture's height.
  s.minimumSize = 0.1;
  s.minimumArea = 0.04;
  s.quadratureTolerance = 30;
  s.minimumConfidence = kStillMinimumConfidence;
  s.stillImage = true;
  s.maximumObservations = 1;
  return s;
}

std::vector<SKDetectedPage> SKDetectPages(const Bitmap& picture, const SKPageDetectorSettings& settings) {
  return detect(picture, picture, settings);
}

std::vector<SKDetectedPage> SKDetectPagesWithDetail(const Bitmap& picture, const Bitmap& detail,
                                                    const SKPageDetectorSettings& settings) {
  return detect(picture, detail, settings);
}

std::array<CGPoint, 4> SKRefinePageCorners(const Bitmap& detail, const std::array<CGPoint, 4>& corners,
                                           double uncertainty) {
  std::array<Vec2, 4> q;
  for (int i = 0; i < 4; ++i) q[i] = {corners[i].x, corners[i].y};
  // refine() searches 1.5 × scale + 1.5 pixels either side of each side.
  q = refine(detail, q, std::max(1.0, (uncertainty - 1.5) / 1.5));
  std::array<CGPoint, 4> out;
  for (int i = 0; i < 4; ++i) out[i] = CGPointMake(q[i].x, q[i].y);
  return out;
}
