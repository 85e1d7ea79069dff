// bench/detection/FieldScenes.cpp — see FieldScenes.h.
#include "bench/detection/FieldScenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Paints synthetic photographs of a page on a surface and returns them with the exact corners of
// that page. generateFieldScene seeds one Random from seed, class and index, and the painting
// steps draw their choices from it, so adding, removing or moving one draw changes what follows in
// the scene. The page outline is projected and fitted into the frame first; then come the
// background, the objects, the drawn page face warped onto the outline, and last the light and
// camera effects. Those last steps change pixel values but move nothing, so the corners stay valid
// labels.
constexpr double kPi = 3.14159265358979323846;

// phrase() picks from this list. Its length sets the range of the draw, so adding a word changes
// the text, and with it the scenes, that a given seed yields.
const char* kVocabulary[] = {
    "meeting", "minutes", "draft", "summary", "quantity", "price", "item", "weekly", "plan", "north",
    "office", "supply", "paper", "delivery", "note", "call", "back", "monday", "friday", "room",
    "chapter", "one", "two", "three", "figure", "table", "value", "sample", "test", "result",
    "milk", "bread", "coffee", "tea", "apples", "rice", "soap", "cash", "card", "change",
    "name", "street", "city", "phone", "email", "signed", "form", "page", "copy", "final"};

// Each step can be undone, so two different inputs never give the same output, while inputs that
// differ by one end up far apart. Unsigned overflow wraps here by design.
uint64_t splitmix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Passed by reference through all the drawing code so that every draw advances the same engine; a
// copy would repeat the numbers of the original. The distributions are built anew in each call,
// which leaves the engine as the only state.
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine_); }
  // Both ends are included: whole(0, 5) can give six values. lo must not be greater than hi.
  int whole(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  // True with probability p, at the cost of a draw whichever way it falls.
  bool coin(double p) { return real(0, 1) < p; }
  double gauss(double sigma) { return std::normal_distribution<double>(0, sigma)(engine_); }
  // N comes from the array's type, so the list must be a real array, not a pointer. The upper
  // bound is N − 1 because whole() includes it.
  template <typename T, size_t N>
  const T& pick(const T (&list)[N]) { return list[whole(0, static_cast<int>(N) - 1)]; }
  std::string phrase(int words) {
    std::string s;
    for (int i = 0; i < words; ++i) s += (i ? " " : "") + std::string(pick(kVocabulary));
    return s;
  }
  // The braces fix the order of the three draws from left to right, which plain function arguments
  // would not.
  cv::Scalar colour(double lo, double hi) { return {real(lo, hi), real(lo, hi), real(lo, hi)}; }
  // Raw engine output, used to seed a cv::RNG: a whole picture of noise then costs one draw here
  // instead of one per pixel.
  uint64_t next() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// Smooth noise in 0…1 of `size`, with about `cells` bumps across the longer side.
cv::Mat smoothNoise(Random& r, cv::Size size, int cells) {
  const int longer = std::max(size.width, size.height);
  // Rows follow the height and columns the width, so the bumps come out about round: 6 cells on
  // 1000 × 500 give a grid of 8 columns and 5 rows. The minimum of 2 leaves something to
  // interpolate between.
  cv::Mat grid(std::max(2, cells * size.height / longer + 2), std::max(2, cells * size.width / longer + 2), CV_32F);
  for (int y = 0; y < grid.rows; ++y)
    for (int x = 0; x < grid.cols; ++x) grid.at<float>(y, x) = static_cast<float>(r.real(0, 1));
  cv::Mat out;
  // Cubic interpolation gives smooth bumps but can overshoot the 0…1 range a little; modulate()
  // clamps its result, so this does no harm there.
  cv::resize(grid, out, size, 0, 0, cv::INTER_CUBIC);
  return out;
}

// A surface of `base` colour modulated by `field` (0…1) with `depth` of contrast.
cv::Mat modulate(const cv::Mat& field, cv::Scalar base, double depth) {
  cv::Mat out(field.size(), CV_8UC3);
  for (int y = 0; y < field.rows; ++y) {
    const float* f = field.ptr<float>(y);
    cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
    for (int x = 0; x < field.cols; ++x) {
      // A field value of 0.5 leaves the base as it is. With depth 0.4 and a base of 200, a field
      // of 0 gives 160 and a field of 1 gives 240; results past 255 are clamped.
      const double k = 1 + depth * (f[x] - 0.5);
      for (int c = 0; c < 3; ++c) o[x][c] = cv::saturate_cast<uint8_t>(base[c] * k);
    }
  }
  return out;
}

enum class Surface { kPlain, kWood, kWeave, kSpeckle, kMarble, kTiles };

// Most kinds fill `field` with a grey pattern and let modulate() colour it. Tiles are the
// exception: their joints are drawn as lines on a picture already coloured, which is returned
// directly.
cv::Mat surface(Random& r, cv::Size size, Surface kind, cv::Scalar base) {
  // 1 for a longer side of 1000 pixels. Lengths are multiplied by it and frequencies divided by
  // it, so a texture keeps its look at other frame sizes.
  const double scale = std::max(size.width, size.height) / 1000.0;
  cv::Mat field(size, CV_32F);
  switch (kind) {
    case Surface::kPlain: {
      field = smoothNoise(r, size, 3) * 0.6 + 0.2;
      return modulate(field, base, 0.15);
    }
    case Surface::kWood: {
      cv::Mat warp = smoothNoise(r, size, 6);
      // freq is in radians per pixel: at scale 1 the bands repeat every 52 to 157 pixels. turn
      // slants them, and wobble shifts them by the smooth warp so that they bend like grain.
      const double freq = r.real(0.04, 0.12) / scale, turn = r.real(-0.3, 0.3), wobble = r.real(20, 80) * scale;
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          const double t = (y + turn * x + wobble * warp.at<float>(y, x)) * freq;
          // The weights 0.35 and 0.15 around 0.5 keep the value within 0…1. The second wave, 3.1
          // times as fast, breaks up the evenness of the bands.
          field.at<float>(y, x) = static_cast<float>(0.5 + 0.35 * std::sin(t) + 0.15 * std::sin(3.1 * t + 1));
        }
      cv::Mat grain = smoothNoise(r, size, 200);
      field = field * 0.8 + grain * 0.2;
      return modulate(field, base, r.real(0.3, 0.6));
    }
    case Surface::kWeave: {
      const double period = r.real(3, 9) * scale;
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          const double a = std::sin(2 * kPi * x / period), b = std::sin(2 * kPi * y / period);
          // Where the signs of the two waves differ the thread is raised by 0.2, elsewhere it is
          // lowered by 0.2, which makes a checkerboard. The product term rounds it off, giving
          // 0.45…0.7 on one kind of square and 0.3…0.55 on the other.
          field.at<float>(y, x) = static_cast<float>(0.5 + 0.25 * a * b + 0.2 * ((a > 0) != (b > 0) ? 1 : -1));
        }
      cv::Mat folds = smoothNoise(r, size, 4);
      field = field * 0.6 + folds * 0.4;
      return modulate(field, base, r.real(0.25, 0.5));
    }
    case Surface::kSpeckle: {
      cv::RNG(r.next()).fill(field, cv::RNG::UNIFORM, 0, 1);
      cv::GaussianBlur(field, field, cv::Size(0, 0), r.real(0.6, 2.0) * scale);
      // The blur averages the noise towards 0.5 and takes away nearly all its contrast, so it is
      // stretched back to 0…1 before the patches are mixed in.
      cv::normalize(field, field, 0, 1, cv::NORM_MINMAX);
      cv::Mat patches = smoothNoise(r, size, 8);
      field = field * 0.7 + patches * 0.3;
      return modulate(field, base, r.real(0.3, 0.7));
    }
    case Surface::kMarble: {
      cv::Mat turbulence = smoothNoise(r, size, 5) + smoothNoise(r, size, 17) * 0.5;
      const double freq = r.real(0.005, 0.015) / scale, angle = r.real(0, kPi);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          const double t = (x * std::cos(angle) + y * std::sin(angle)) * freq + 6 * turbulence.at<float>(y, x);
          // The small exponent pushes most values towards 1 and leaves thin dark veins where the
          // sine crosses zero: even |sin| = 0.1 still gives 0.5.
          field.at<float>(y, x) = static_cast<float>(std::pow(std::fabs(std::sin(t)), 0.3));
        }
      return modulate(field, base, r.real(0.2, 0.4));
    }
    case Surface::kTiles: {
      cv::Mat out = modulate(smoothNoise(r, size, 10) * 0.5 + 0.25, base, 0.2);
      const double tile = r.real(120, 300) * scale, angle = r.real(-0.2, 0.2);
      const cv::Scalar grout = base * r.real(0.55, 0.8);
      // Two families of parallel lines, turned by `angle` about the centre. Running k three widths
      // to either side reaches past the corners of the frame, so the turn leaves no bare corner.
      for (double k = -3 * size.width; k < 3 * size.width; k += tile) {
        const cv::Point2d c(size.width / 2.0, size.height / 2.0);
        const cv::Point2d u(std::cos(angle), std::sin(angle)), v(-std::sin(angle), std::cos(angle));
        cv::line(out, c + u * k - v * 4000, c + u * k + v * 4000, grout, std::max(1, static_cast<int>(3 * scale)), cv::LINE_AA);
        cv::line(out, c + v * k - u * 4000, c + v * k + u * 4000, grout, std::max(1, static_cast<int>(3 * scale)), cv::LINE_AA);
      }
      return out;
    }
  }
  return modulate(field, base, 0);
}

// ---- page faces ----

enum class Face { kText, kTable, kForm, kRuled, kDense, kChart, kCard, kBanknote, kPhoto, kReceipt };

const int kFonts[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_DUPLEX, cv::FONT_HERSHEY_COMPLEX,
                      cv::FONT_HERSHEY_TRIPLEX, cv::FONT_HERSHEY_PLAIN};
const int kHands[] = {cv::FONT_HERSHEY_SCRIPT_SIMPLEX, cv::FONT_HERSHEY_SCRIPT_COMPLEX};

// A line of words from x0 at baseline y filling up to `width` pixels with letters `height` tall.
void writeLine(Random& r, cv::Mat& img, int font, double height, double x0, double y, double width, cv::Scalar ink,
               bool hand = false) {
  // Turns a letter height in pixels into OpenCV's font scale: 44 gives 2. The thickness grows with
  // it, 42 giving 3 for print and 4 for handwriting, and never falls below the 1 pixel needed to
  // draw.
  const double scale = height / 22.0;
  const int thickness = std::max(1, static_cast<int>(std::lround(height / (hand ? 12.0 : 14.0))));
  double x = x0;
  while (x < x0 + width) {
    std::string word = r.phrase(1);
    int base = 0;
    cv::Size s = cv::getTextSize(word, font, scale, thickness, &base);
    // Words are never cut: the line ends before the first one that would pass the right end. If
    // even the first word is too wide, nothing is drawn.
    if (x + s.width > x0 + width) break;
    const double jitter = hand ? r.gauss(height * 0.08) : 0;
    cv::putText(img, word, cv::Point(static_cast<int>(x), static_cast<int>(y + jitter)), font, scale, ink, thickness,
                cv::LINE_AA);
    x += s.width + height * r.real(0.35, 0.6);
  }
}

// Returns a BGR picture of `size` with the chosen content. Nearly all measures are multiples of u,
// one hundredth of the shorter side, so a face looks alike at any size: 700 × 900 gives u = 7, and
// a heading of 4u is 28 pixels tall.
cv::Mat drawFace(Random& r, Face face, cv::Size size, cv::Scalar paper) {
  cv::Mat img(size, CV_8UC3, paper);
  const double W = size.width, H = size.height, u = std::min(W, H) / 100.0;
  // Four times in five the ink is near black; otherwise the high first channel, which is blue in
  // BGR, makes it a blue pen.
  const cv::Scalar ink = r.coin(0.8) ? r.colour(10, 50) : cv::Scalar(r.real(90, 140), r.real(20, 50), r.real(10, 40));
  const int font = r.pick(kFonts);
  // Print sometimes runs close to the paper's edge, so that inner lines nearly touch the border.
  const double margin = r.coin(0.3) ? r.real(1.5, 4) * u : r.real(5, 12) * u;
  switch (face) {
    case Face::kText: {
      double y = margin + 5 * u;
      writeLine(r, img, font, 4 * u, margin, y, W - 2 * margin, ink);
      y += 8 * u;
      const int columns = r.coin(0.3) ? 2 : 1;
      // The width left after the margins and gaps, shared out evenly: 700 wide with margins of 49,
      // a gap of 28 and two columns gives 287 each.
      const double gap = 4 * u, colW = (W - 2 * margin - (columns - 1) * gap) / columns;
      const double line = r.real(2.0, 3.2) * u;
      for (int c = 0; c < columns; ++c) {
        double yy = y;
        while (yy < H - margin) {
          const int lines = r.whole(3, 9);
          // One paragraph. Its last line gets only 30 to 90% of the column, as in real text, and
          // the bottom margin is checked in both loops because a paragraph may reach it halfway.
          for (int k = 0; k < lines && yy < H - margin; ++k, yy += line * 1.6)
            writeLine(r, img, font, line, margin + c * (colW + gap), yy, k == lines - 1 ? colW * r.real(0.3, 0.9) : colW, ink);
          yy += line * 1.5;
        }
      }
      break;
    }
    case Face::kTable:
    case Face::kForm: {
      double y = margin + 5 * u;
      writeLine(r, img, font, 4 * u, margin, y, W * 0.6, ink);
      y += 4 * u;
      if (face == Face::kForm && r.coin(0.5)) {
        // A frame round the whole form, just inside the paper's edge.
        cv::rectangle(img, cv::Point2d(margin * 0.6, margin * 0.6), cv::Point2d(W - margin * 0.6, H - margin * 0.6), ink,
                      std::max(1, static_cast<int>(0.4 * u)), cv::LINE_AA);
      }
      const int lw = std::max(1, static_cast<int>(r.real(0.15, 0.5) * u));
      // Blocks are added downwards while at least 10u remain above the margin. Both branches
      // increase y, which ends the loop.
      while (y < H - margin - 10 * u) {
        if (face == Face::kTable || r.coin(0.4)) {
          const int rows = r.whole(3, 10), cols = r.whole(2, 6);
          const double rh = r.real(3.5, 6) * u, x0 = margin, x1 = W - margin;
          // A table that would run past the margin is clipped there. Its last row may then have no
          // closing rule, since the rules keep their step of rh.
          const double bottom = std::min(H - margin, y + rows * rh);
          if (r.coin(0.5)) cv::rectangle(img, cv::Point2d(x0, y), cv::Point2d(x1, y + rh), ink * 0.5 + paper * 0.5, cv::FILLED);
          // The 1e-6 absorbs the rounding that builds up in yy; without it the rule that falls
          // exactly on `bottom` could be missed.
          for (double yy = y; yy <= bottom + 1e-6; yy += rh) cv::line(img, cv::Point2d(x0, yy), cv::Point2d(x1, yy), ink, lw, cv::LINE_AA);
          for (int c = 0; c <= cols; ++c) {
            const double x = x0 + (x1 - x0) * c / cols;
            cv::line(img, cv::Point2d(x, y), cv::Point2d(x, bottom), ink, lw, cv::LINE_AA);
          }
          // Starts one row down, below the heading band, and fills only rows that fit whole. Each
          // cell has text seven times in ten, so tables have gaps.
          for (double yy = y + rh; yy + rh <= bottom + 1e-6; yy += rh)
            for (int c = 0; c < cols; ++c)
              if (r.coin(0.7)) writeLine(r, img, font, rh * 0.45, x0 + (x1 - x0) * c / cols + u, yy + rh * 0.7, (x1 - x0) / cols * 0.6, ink);
          y = bottom + 5 * u;
        } else {
          writeLine(r, img, font, 2.4 * u, margin, y + 3 * u, W * 0.25, ink);
          cv::rectangle(img, cv::Point2d(W * 0.35, y), cv::Point2d(W - margin, y + 4.5 * u), ink, lw, cv::LINE_AA);
          y += 7 * u;
        }
      }
      break;
    }
    case Face::kRuled: {
      // In BGR order the first choice is a light blue and the second a grey; the vertical margin
      // line below is red.
      const cv::Scalar rule = r.coin(0.7) ? cv::Scalar(200, 150, 120) : cv::Scalar(150, 150, 150);
      const double step = r.real(2.8, 4.5) * u, top = r.real(6, 14) * u;
      if (r.coin(0.5)) cv::rectangle(img, cv::Point2d(0, 0), cv::Point2d(W, r.real(2, 5) * u), r.colour(20, 120), cv::FILLED);
      for (double y = top; y < H - 1; y += step) cv::line(img, cv::Point2d(0, y), cv::Point2d(W, y), rule, std::max(1, static_cast<int>(0.25 * u)), cv::LINE_AA);
      const double marginX = r.real(8, 16) * u;
      if (r.coin(0.7)) cv::line(img, cv::Point2d(marginX, 0), cv::Point2d(marginX, H), cv::Scalar(120, 120, 230), std::max(1, static_cast<int>(0.3 * u)), cv::LINE_AA);
      // At most as many written lines as there are rules: a height of 900 with top 60 and step 28
      // allows 30. Zero leaves a blank sheet.
      const int written = r.whole(0, static_cast<int>((H - top) / step));
      for (int k = 0; k < written; ++k)
        writeLine(r, img, r.pick(kHands), step * 0.7, marginX + u, top + (k + 1) * step - 0.4 * u, (W - marginX - 3 * u) * r.real(0.4, 1.0), ink, true);
      break;
    }
    case Face::kDense: {
      const int columns = r.whole(1, 4);
      const double m = r.real(1, 4) * u, gap = r.real(1.5, 4) * u;
      const double colW = (W - 2 * m - (columns - 1) * gap) / columns, line = r.real(1.6, 2.6) * u;
      for (int c = 0; c < columns; ++c)
        for (double y = m + line; y < H - m; y += line * 1.3)
          writeLine(r, img, r.coin(0.5) ? r.pick(kHands) : font, line, m + c * (colW + gap), y, colW, ink, true);
      if (r.coin(0.5))
        for (int c = 1; c < columns; ++c)
          cv::line(img, cv::Point2d(m + c * (colW + gap) - gap / 2, m), cv::Point2d(m + c * (colW + gap) - gap / 2, H - m), ink,
                   std::max(1, static_cast<int>(0.2 * u)), cv::LINE_AA);
      break;
    }
    case Face::kChart: {
      writeLine(r, img, font, 4 * u, margin, margin + 4 * u, W - 2 * margin, ink);
      // The foot of both axes. y grows downwards, so a bar's top is o.y minus its height, which is
      // 10 to 90% of the vertical axis. Each bar fills the middle 60% of its slot, from 0.2 to
      // 0.8.
      const cv::Point2d o(margin + 5 * u, H - margin - 5 * u);
      cv::line(img, o, cv::Point2d(o.x, margin + 12 * u), ink, std::max(1, static_cast<int>(0.4 * u)));
      cv::line(img, o, cv::Point2d(W - margin, o.y), ink, std::max(1, static_cast<int>(0.4 * u)));
      const int bars = r.whole(3, 9);
      const double bw = (W - margin - o.x) / bars;
      for (int b = 0; b < bars; ++b)
        cv::rectangle(img, cv::Point2d(o.x + b * bw + bw * 0.2, o.y - r.real(0.1, 0.9) * (o.y - margin - 12 * u)),
                      cv::Point2d(o.x + (b + 0.8) * bw, o.y), r.colour(40, 220), cv::FILLED);
      break;
    }
    case Face::kCard: {
      cv::rectangle(img, cv::Point2d(margin, margin), cv::Point2d(margin + 18 * u, margin + 18 * u), r.colour(0, 200), cv::FILLED);
      double y = margin + 30 * u;
      writeLine(r, img, font, 8 * u, margin, y, W - 2 * margin, ink);
      for (int k = 0; k < 4 && y < H - 8 * u; ++k) y += 10 * u, writeLine(r, img, font, 5 * u, margin, y, W * 0.7, ink);
      break;
    }
    case Face::kBanknote: {
      const cv::Scalar tint(r.real(120, 170), r.real(150, 190), r.real(120, 160));
      // The note's own tint replaces the paper colour, and the lines and shapes are darker shares
      // of that tint, which keeps the contrast low.
      img.setTo(tint);
      for (int k = 0; k < 40; ++k) {
        std::vector<cv::Point> curve;
        const double a = r.real(2, 8) * u, f = r.real(0.02, 0.08), off = r.real(0, H);
        // One point every 4 pixels is enough for a smooth line. The wave repeats every 26u to
        // 105u, that is, from about a quarter of the note's shorter side to a little more than all
        // of it.
        for (int x = 0; x < W; x += 4) curve.emplace_back(x, static_cast<int>(off + a * std::sin(x * f / u * 3)));
        cv::polylines(img, curve, false, tint * 0.75, 1, cv::LINE_AA);
      }
      cv::rectangle(img, cv::Point2d(4 * u, 4 * u), cv::Point2d(W - 4 * u, H - 4 * u), tint * 0.5, std::max(2, static_cast<int>(1.2 * u)));
      cv::ellipse(img, cv::Point2d(W / 2, H / 2), cv::Size2d(W * 0.12, H * 0.3), 0, 0, 360, tint * 0.55, cv::FILLED, cv::LINE_AA);
      writeLine(r, img, cv::FONT_HERSHEY_TRIPLEX, 9 * u, 8 * u, 18 * u, W * 0.3, tint * 0.4);
      break;
    }
    case Face::kPhoto: {
      img.setTo(r.colour(30, 220));
      for (int k = 0; k < 25; ++k)
        cv::ellipse(img, cv::Point2d(r.real(0, W), r.real(0, H)), cv::Size2d(r.real(5, 40) * u, r.real(5, 40) * u), r.real(0, 180),
                    0, 360, r.colour(0, 255), cv::FILLED, cv::LINE_AA);
      cv::GaussianBlur(img, img, cv::Size(0, 0), 2 * u);
      if (r.coin(0.5)) {  // a white border round the print
        cv::Mat framed(size, CV_8UC3, paper);
        const int b = static_cast<int>(r.real(3, 8) * u);
        // The target is a view into `framed` of the same size and type, so copyTo writes straight
        // into it. The photo loses its outer b pixels rather than being shrunk.
        img(cv::Rect(b, b, size.width - 2 * b, size.height - 2 * b)).copyTo(framed(cv::Rect(b, b, size.width - 2 * b, size.height - 2 * b)));
        img = framed;
      }
      break;
    }
    case Face::kReceipt: {
      const double line = std::min(W / 14.0, r.real(4.5, 7) * u * 1.0);
      double y = line * 2.5;
      writeLine(r, img, cv::FONT_HERSHEY_DUPLEX, line * 1.3, W * 0.2, y, W * 0.6, ink);
      y += line * 2;
      // Stops four lines short of the bottom, which keeps the larger closing line at H − 2 lines
      // clear of the items.
      while (y < H - line * 4) {
        if (r.coin(0.12)) {
          for (double x = W * 0.05; x < W * 0.95; x += line * 0.8)
            cv::line(img, cv::Point2d(x, y - line * 0.4), cv::Point2d(x + line * 0.4, y - line * 0.4), ink, 1, cv::LINE_AA);
        } else {
          writeLine(r, img, cv::FONT_HERSHEY_PLAIN, line, W * 0.05, y, W * 0.6, ink);
          cv::putText(img, std::to_string(r.whole(1, 99)) + "." + std::to_string(r.whole(10, 99)), cv::Point2d(W * 0.72, y),
                      cv::FONT_HERSHEY_PLAIN, line / 14.0, ink, std::max(1, static_cast<int>(line / 14)), cv::LINE_AA);
        }
        y += line * 1.6;
      }
      writeLine(r, img, cv::FONT_HERSHEY_DUPLEX, line * 1.2, W * 0.05, H - line * 2, W * 0.9, ink);
      break;
    }
  }
  // Paper is never perfectly even.
  cv::Mat unevenness = smoothNoise(r, size, 4);
  // White times the noise gives a gain picture that is clamped at 255, so the multiplication can
  // only darken. With depth 0.08 the gain falls to about 245, which turns a paper value of 200
  // into 192.
  cv::Mat out = modulate(unevenness, cv::Scalar(255, 255, 255), r.real(0.02, 0.08));
  cv::multiply(img, out, img, 1.0 / 255);
  return img;
}

// ---- placing ----

// Corners of a w × h page (units of its own) seen by a pinhole camera tilted by `tilt` about an
// axis at `axis` in the page plane, turned by `spin` in that plane; in arbitrary picture units.
std::array<cv::Point2d, 4> project(double w, double h, double spin, double tilt, double axis, double focal) {
  // Top left, top right, bottom right, bottom left. This order is kept through placing and
  // painting and ends up in scene.corners; paste() needs it to put the face the right way up.
  const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  std::array<cv::Point2d, 4> out;
  const double ca = std::cos(axis), sa = std::sin(axis);
  for (int i = 0; i < 4; ++i) {
    double x = corners[i][0] - w / 2, y = corners[i][1] - h / 2;
    const double xs = x * std::cos(spin) - y * std::sin(spin), ys = x * std::sin(spin) + y * std::cos(spin);
    // Rotate about the in-plane axis (ca, sa): the component across the axis tips out of the plane.
    const double along = xs * ca + ys * sa, across = -xs * sa + ys * ca;
    const double z = across * std::sin(tilt), acrossIn = across * std::cos(tilt);
    const double px = along * ca - acrossIn * sa, py = along * sa + acrossIn * ca;
    // Points tipped away are divided by a greater depth and shrink: with focal 2, z = 0.4 scales
    // by 0.83 and z = −0.4 by 1.25. A page whose long side is 1 reaches at most 0.71 from its
    // centre, so with focal lengths from 1.2 the depth stays positive.
    const double depth = focal + z;
    out[i] = {px * focal / depth, py * focal / depth};
  }
  return out;
}

// The shoelace formula: the corners must follow the outline, in either direction, since the sign
// is dropped.
double quadArea(const std::array<cv::Point2d, 4>& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i) a += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
  return std::fabs(a) / 2;
}

// Corners in sixteenths of a pixel, so 10.5 becomes 168. Calls that fill this polygon must pass a
// shift of 4, or it would be drawn 16 times too large.
std::vector<cv::Point> polygon(const std::array<cv::Point2d, 4>& q) {
  std::vector<cv::Point> p;
  for (const auto& c : q) p.emplace_back(cvRound(c.x * 16), cvRound(c.y * 16));  // 4 fractional bits
  return p;
}

// Draws `face` into `frame` over the quadrilateral `q` (corners TL, TR, BR, BL), anti-aliased.
void paste(cv::Mat& frame, const cv::Mat& face, const std::array<cv::Point2d, 4>& q) {
  std::vector<cv::Point2f> from{{0, 0}, {static_cast<float>(face.cols), 0},
                                {static_cast<float>(face.cols), static_cast<float>(face.rows)}, {0, static_cast<float>(face.rows)}};
  std::vector<cv::Point2f> to;
  for (const auto& c : q) to.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
  const cv::Mat H = cv::getPerspectiveTransform(from, to);
  cv::Mat warped, mask(frame.size(), CV_8U, cv::Scalar(0));
  // Repeating the border gives pixels just outside the face its edge colour. Otherwise the soft
  // rim of the mask would blend in black and draw a dark outline round the page.
  cv::warpPerspective(face, warped, H, frame.size(), cv::INTER_AREA, cv::BORDER_REPLICATE);
  cv::fillConvexPoly(mask, polygon(q), cv::Scalar(255), cv::LINE_AA, 4);
  for (int y = 0; y < frame.rows; ++y) {
    const uint8_t* m = mask.ptr<uint8_t>(y);
    const cv::Vec3b* s = warped.ptr<cv::Vec3b>(y);
    cv::Vec3b* d = frame.ptr<cv::Vec3b>(y);
    for (int x = 0; x < frame.cols; ++x) {
      if (!m[x]) continue;
      // The mask is the weight of the face, and 127 makes the division round to nearest: a face
      // value of 200 over 100 with mask 128 gives 150.
      for (int c = 0; c < 3; ++c) d[x][c] = static_cast<uint8_t>((s[x][c] * m[x] + d[x][c] * (255 - m[x]) + 127) / 255);
    }
  }
}

// Darkens `frame` under a soft copy of `q` moved by `offset`: the shadow a sheet casts.
void castShadow(Random& r, cv::Mat& frame, const std::array<cv::Point2d, 4>& q, cv::Point2d offset, double softness) {
  // Call this before painting the sheet itself, because the shadow also darkens the area under the
  // sheet.
  cv::Mat mask(frame.size(), CV_32F, cv::Scalar(0));
  std::array<cv::Point2d, 4> moved;
  for (int i = 0; i < 4; ++i) moved[i] = q[i] + offset;
  cv::fillConvexPoly(mask, polygon(moved), cv::Scalar(1), cv::LINE_AA, 4);
  // With an empty kernel size OpenCV derives the kernel from sigma, which must then be positive;
  // hence the floor of 0.5.
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), std::max(0.5, softness));
  const double strength = r.real(0.15, 0.45);
  std::vector<cv::Mat> channels;
  cv::split(frame, channels);
  for (auto& ch : channels) {
    cv::Mat f;
    ch.convertTo(f, CV_32F);
    // The single-channel mask is applied to each colour in turn. Under the full shadow, a strength
    // of 0.3 leaves 70% of the brightness.
    f = f.mul(1 - mask * strength);
    f.convertTo(ch, CV_8U);
  }
  cv::merge(channels, frame);
}

std::array<cv::Point2d, 4> rotatedRect(cv::Point2d centre, double w, double h, double angle) {
  std::array<cv::Point2d, 4> q;
  const double c = std::cos(angle), s = std::sin(angle);
  const double pts[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  // A plain rotation about the centre, in radians. As y points down, a positive angle turns the
  // rectangle clockwise on screen.
  for (int i = 0; i < 4; ++i) q[i] = centre + cv::Point2d(pts[i][0] * c - pts[i][1] * s, pts[i][0] * s + pts[i][1] * c);
  return q;
}

// An object lying on the desk: a book, a phone, a keyboard, another sheet, a sticky note.
void drawObject(Random& r, cv::Mat& frame, cv::Point2d centre, double size) {
  const int kind = r.whole(0, 5);
  const double angle = r.coin(0.5) ? r.gauss(0.15) : r.real(0, kPi);
  if (kind == 5) {  // a mug or a roll of tape seen from above
    cv::circle(frame, centre, static_cast<int>(size * 0.25), r.colour(20, 230), cv::FILLED, cv::LINE_AA);
    cv::circle(frame, centre, static_cast<int>(size * 0.18), r.colour(10, 120), cv::FILLED, cv::LINE_AA);
    return;
  }
  // The general size, which the lines below replace for kinds with a fixed shape. Kind 0 stays a
  // book or, half the time, becomes a pen; kind 3, the sheet, keeps the size drawn here.
  double w = size * r.real(0.4, 1.0), h = size * r.real(0.4, 1.0);
  if (kind == 4) w = h = size * 0.3;                         // sticky note
  if (kind == 1) w = size * 0.35, h = size * 0.7;             // phone
  if (kind == 2) w = size * 1.4, h = size * 0.45;             // keyboard
  if (kind == 0 && r.coin(0.5)) w = size * 0.08, h = size * 0.9;  // pen
  auto q = rotatedRect(centre, w, h, angle);
  castShadow(r, frame, q, cv::Point2d(r.real(-4, 8), r.real(2, 10)), r.real(2, 8));
  // At least 8 pixels each way, so that the screen, keys and spine worked out as fractions of the
  // face do not shrink to nothing.
  cv::Size faceSize(std::max(8, static_cast<int>(w)), std::max(8, static_cast<int>(h)));
  cv::Mat face;
  switch (kind) {
    case 1:
      face = cv::Mat(faceSize, CV_8UC3, r.colour(10, 40));
      cv::rectangle(face, cv::Rect(faceSize.width / 10, faceSize.height / 8, faceSize.width * 8 / 10, faceSize.height * 3 / 4),
                    r.colour(30, 200), cv::FILLED);
      break;
    case 2: {
      face = cv::Mat(faceSize, CV_8UC3, r.colour(30, 200));
      const int key = std::max(4, faceSize.height / 6);
      for (int y = key / 4; y + key < faceSize.height; y += key + key / 4)
        for (int x = key / 4; x + key < faceSize.width; x += key + key / 4)
          cv::rectangle(face, cv::Rect(x, y, key, key), face.at<cv::Vec3b>(0, 0)[0] > 100 ? cv::Scalar(240, 240, 240) : cv::Scalar(20, 20, 20), cv::FILLED);
      break;
    }
    case 3:
      face = drawFace(r, r.coin(0.5) ? Face::kText : Face::kTable, faceSize, r.colour(215, 250));
      break;
    case 4:
      face = cv::Mat(faceSize, CV_8UC3, cv::Scalar(r.real(60, 140), r.real(200, 250), r.real(220, 255)));
      break;
    // Only kind 0 gets here, as kind 5 has returned above: a cover with a strip of another colour
    // along its left edge.
    default: {
      face = cv::Mat(faceSize, CV_8UC3, r.colour(20, 230));
      cv::rectangle(face, cv::Rect(0, 0, faceSize.width / 12 + 1, faceSize.height), r.colour(0, 255), cv::FILLED);
      break;
    }
  }
  paste(frame, face, q);
}

// A fingertip reaching in from the frame's edge to `tip`.
void drawFinger(Random& r, cv::Mat& frame, cv::Point2d tip, double width) {
  const cv::Point2d c(frame.cols / 2.0, frame.rows / 2.0);
  cv::Point2d away = tip - c;
  // Makes the direction a unit vector. The lower bound of 1 prevents a division by zero when the
  // tip lies on the centre of the frame.
  away *= 1.0 / std::max(1.0, std::hypot(away.x, away.y));
  const cv::Scalar skin(r.real(90, 170), r.real(120, 190), r.real(170, 235));
  // Width plus height is more than the diagonal of the frame, so the far end of the finger lies
  // outside the picture.
  const cv::Point2d base = tip + away * (frame.cols + frame.rows);
  const double angle = std::atan2(away.y, away.x);
  auto body = rotatedRect((tip + base) * 0.5, std::hypot(base.x - tip.x, base.y - tip.y), width, angle);
  castShadow(r, frame, body, cv::Point2d(r.real(3, 10), r.real(3, 10)), width * 0.2);
  cv::fillConvexPoly(frame, polygon(body), skin, cv::LINE_AA, 4);
  cv::ellipse(frame, tip, cv::Size2d(width * 0.55, width * 0.5), angle * 180 / kPi, 0, 360, skin, cv::FILLED, cv::LINE_AA);
  // The nail: a smaller, lighter ellipse set back from the tip along the finger. OpenCV's ellipse
  // takes degrees, hence the conversion.
  cv::ellipse(frame, tip + away * (width * 0.2), cv::Size2d(width * 0.3, width * 0.22), angle * 180 / kPi, 0, 360,
              skin * 1.1, cv::FILLED, cv::LINE_AA);
}

// Light: a gradient across the frame, a vignette, a colour cast, and sometimes a hard shadow or
// a glare spot.
void light(Random& r, cv::Mat& frame, bool hard) {
  // Collects all brightness effects as one factor per pixel, so the frame is multiplied and
  // rounded only once.
  cv::Mat gain(frame.size(), CV_32F);
  const double angle = r.real(0, 2 * kPi), low = r.real(hard ? 0.45 : 0.65, 0.95), vignette = r.real(0, 0.35);
  const double cx = frame.cols / 2.0, cy = frame.rows / 2.0, reach = std::hypot(cx, cy);
  for (int y = 0; y < frame.rows; ++y)
    for (int x = 0; x < frame.cols; ++x) {
      // t runs from 0 to 1 across the frame along `angle`, and d from 0 at the centre to 1 in the
      // corners. With low 0.6 and vignette 0.3 the centre gets 0.8, a corner at the dark end 0.42
      // and one at the bright end 0.7.
      const double t = ((x - cx) * std::cos(angle) + (y - cy) * std::sin(angle)) / reach * 0.5 + 0.5;
      const double d = std::hypot(x - cx, y - cy) / reach;
      gain.at<float>(y, x) = static_cast<float>((low + (1 - low) * t) * (1 - vignette * d * d));
    }
  if (r.coin(hard ? 0.6 : 0.15)) {  // the shadow of the phone or of the person taking the photo
    cv::Mat shade(frame.size(), CV_32F, cv::Scalar(0));
    std::vector<cv::Point> blob;
    const cv::Point2d centre(r.real(0, frame.cols), r.real(0, frame.rows));
    const int n = r.whole(4, 7);
    for (int k = 0; k < n; ++k) {
      // Corners at even angles but random distances make an irregular blob; its centre may lie
      // near an edge, so often only part of it shows.
      const double a = 2 * kPi * k / n, rad = r.real(0.2, 0.6) * frame.rows;
      blob.emplace_back(cvRound(centre.x + rad * std::cos(a)), cvRound(centre.y + rad * std::sin(a)));
    }
    cv::fillPoly(shade, std::vector<std::vector<cv::Point>>{blob}, cv::Scalar(1));
    cv::GaussianBlur(shade, shade, cv::Size(0, 0), r.real(2, 30));
    gain = gain.mul(1 - shade * r.real(0.2, 0.5));
  }
  if (r.coin(hard ? 0.3 : 0.05)) {  // glare
    cv::Mat glare(frame.size(), CV_32F, cv::Scalar(0));
    cv::circle(glare, cv::Point2d(r.real(0, frame.cols), r.real(0, frame.rows)), static_cast<int>(r.real(0.03, 0.12) * frame.cols),
               cv::Scalar(1), cv::FILLED);
    cv::GaussianBlur(glare, glare, cv::Size(0, 0), r.real(10, 40));
    // Added after the shadow has been multiplied in, so a shadow does not dim the glare. The gain
    // may pass 1, and pixels then burn out at 255.
    gain = gain + glare * r.real(0.3, 0.8);
  }
  const double warm = r.real(-0.12, 0.12);
  // A positive value warms the picture: 0.1 gives blue 0.9 and red 1.06. A negative one cools it.
  const double tint[3] = {1 - warm, 1, 1 + warm * 0.6};  // B, G, R
  std::vector<cv::Mat> channels;
  cv::split(frame, channels);
  for (int c = 0; c < 3; ++c) {
    cv::Mat f;
    channels[c].convertTo(f, CV_32F);
    f = f.mul(gain) * tint[c];
    f.convertTo(channels[c], CV_8U);
  }
  cv::merge(channels, frame);
}

// Blur comes first and noise second, as the blur would otherwise smooth the grain away.
void camera(Random& r, cv::Mat& frame) {
  const double scale = std::max(frame.cols, frame.rows) / 1000.0;
  if (r.coin(0.25)) {  // a shaken hand
    // Setting the lowest bit makes the length odd, 4 becoming 5, so the kernel has a middle pixel
    // and the blur does not shift the page against its corners.
    const int len = std::max(3, static_cast<int>(r.real(2, 6) * scale)) | 1;
    cv::Mat k = cv::Mat::zeros(len, len, CV_32F);
    const double a = r.real(0, kPi);
    for (int i = 0; i < len; ++i) {
      const double t = i - len / 2.0 + 0.5;
      // Marks a line through the middle at angle a. Several steps can round to the same cell,
      // which is why the kernel is then divided by its sum and not by len; that keeps the
      // brightness unchanged.
      k.at<float>(std::clamp(cvRound(len / 2.0 - 0.5 + t * std::sin(a)), 0, len - 1),
                  std::clamp(cvRound(len / 2.0 - 0.5 + t * std::cos(a)), 0, len - 1)) = 1;
    }
    k /= cv::sum(k)[0];
    cv::filter2D(frame, frame, -1, k);
  } else {
    const double sigma = r.real(0.2, 1.4) * scale;
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), sigma);
  }
  // Signed 16-bit values hold negative noise and sums above 255; only the final conversion clamps
  // to 0…255.
  cv::Mat noise(frame.size(), CV_16SC3);
  const double sigma = r.real(1, 7);
  cv::RNG(r.next()).fill(noise, cv::RNG::NORMAL, 0, sigma);
  cv::Mat f;
  frame.convertTo(f, CV_16SC3);
  f += noise;
  f.convertTo(frame, CV_8UC3);
}

struct PageKind {
  Face face;
  double aspect;  // short / long side
};

// The receipt class always gets a receipt; the other classes draw evenly from twelve entries, of
// which one is also a receipt. The aspect must be short over long, at most 1, as the caller does
// the turning.
PageKind choosePage(Random& r, FieldClass cls) {
  if (cls == FieldClass::kReceipt) return {Face::kReceipt, r.real(0.15, 0.45)};
  switch (r.whole(0, 11)) {
    case 0: return {Face::kText, 8.5 / 11};
    case 1: return {Face::kText, 210.0 / 297};
    case 2: return {Face::kTable, 210.0 / 297};
    case 3: return {Face::kForm, 8.5 / 11};
    case 4: return {Face::kRuled, r.coin(0.5) ? 8.5 / 11 : 5.0 / 8};
    case 5: return {Face::kDense, r.real(0.65, 0.8)};
    case 6: return {Face::kChart, 8.5 / 11};
    case 7: return {Face::kCard, r.real(0.55, 0.63)};
    case 8: return {Face::kBanknote, r.real(0.42, 0.5)};
    case 9: return {Face::kPhoto, r.real(0.66, 0.8)};
    case 10: return {Face::kRuled, r.real(0.95, 1.0)};  // a square sticky pad
    default: return {Face::kReceipt, r.real(0.2, 0.45)};
  }
}

cv::Mat background(Random& r, FieldClass cls, cv::Size size) {
  switch (cls) {
    case FieldClass::kDark: {
      const Surface kinds[] = {Surface::kPlain, Surface::kWood, Surface::kWeave, Surface::kSpeckle, Surface::kMarble};
      return surface(r, size, r.pick(kinds), r.colour(12, 70));
    }
    case FieldClass::kLightOnLight: {
      const Surface kinds[] = {Surface::kPlain, Surface::kWeave, Surface::kMarble, Surface::kSpeckle, Surface::kWood};
      const double v = r.real(175, 235);
      // Blue and green are at most equal to red, which gives a white to cream surface close in
      // brightness to the paper.
      return surface(r, size, r.pick(kinds), cv::Scalar(v * r.real(0.9, 1.0), v * r.real(0.95, 1.0), v));
    }
    default: {
      const Surface kinds[] = {Surface::kWood, Surface::kWeave, Surface::kSpeckle, Surface::kMarble, Surface::kTiles, Surface::kPlain};
      return surface(r, size, r.pick(kinds), cv::Scalar(r.real(40, 170), r.real(60, 180), r.real(70, 200)));
    }
  }
}

}  // namespace

// The strings are literals and need no freeing. A number cast to the enum that matches no class
// gives "?".
const char* fieldClassName(FieldClass c) {
  switch (c) {
    case FieldClass::kDark: return "dark";
    case FieldClass::kTextured: return "textured";
    case FieldClass::kLightOnLight: return "light-on-light";
    case FieldClass::kCluttered: return "cluttered";
    case FieldClass::kPile: return "pile";
    case FieldClass::kHard: return "hard";
    case FieldClass::kReceipt: return "receipt";
    case FieldClass::kFilling: return "filling";
  }
  return "?";
}

Scene generateFieldScene(uint64_t seed, FieldClass cls, int index, int longSide) {
  // Class and index are combined before the second mixing, so each scene can be made alone, in any
  // order or thread. The factor keeps classes apart while index stays below 1000003.
  Random r(splitmix(splitmix(seed ^ 0x5eed5eedull) + static_cast<uint64_t>(cls) * 1000003ull + static_cast<uint64_t>(index)));
  const double ratios[] = {4.0 / 3, 16.0 / 9, 3.0 / 2};
  const double ratio = r.pick(ratios);
  // Clearing the lowest bit makes both sides even: 1441 becomes 1440, and at 4:3 the other side is
  // 1080.
  const int longer = static_cast<int>(longSide * r.real(0.85, 1.0)) & ~1;
  const bool portrait = r.coin(1.0 / 3);
  cv::Size size(longer, static_cast<int>(longer / ratio) & ~1);
  if (portrait) std::swap(size.width, size.height);
  Scene scene;
  scene.orientation = portrait ? (r.coin(0.5) ? 2 : 3) : (r.coin(0.1) ? 1 : 0);
  scene.jpegQuality = r.whole(55, 95);

  const PageKind kind = choosePage(r, cls);
  const bool sideways = kind.face == Face::kCard || kind.face == Face::kBanknote || kind.face == Face::kPhoto ? r.coin(0.7) : r.coin(0.2);
  double pw = kind.aspect, ph = 1.0;
  if (sideways) std::swap(pw, ph);
  // The long side counts as 1000 units, so an upright 210:297 sheet is 707 × 1000. Only the
  // proportions carry meaning here.
  scene.pageSize = cv::Size2d(pw * 1000, ph * 1000);
  scene.pageKind = fieldClassName(cls);

  // Share of the frame the page takes, and how it is seen.
  const double frameArea = static_cast<double>(size.width) * size.height;
  // Later lines override earlier ones, so their order matters: the small share of 5 to 10% can
  // replace the receipt and card ranges but never the filling one.
  double share = r.real(0.12, 0.7);
  if (cls == FieldClass::kReceipt) share = r.real(0.05, 0.35);
  if (cls == FieldClass::kFilling) share = r.real(0.7, 0.95);
  if (kind.face == Face::kCard && cls != FieldClass::kFilling) share = r.real(0.05, 0.3);
  if (r.coin(0.08) && cls != FieldClass::kFilling) share = r.real(0.05, 0.1);
  const bool flat = cls == FieldClass::kFilling && r.coin(0.3);
  // Radians: about 43 degrees for hard scenes, 14 for filling ones and 34 for the rest.
  const double tiltMax = cls == FieldClass::kHard ? 0.75 : (cls == FieldClass::kFilling ? 0.25 : 0.6);
  const double tilt = r.real(0, tiltMax), axis = r.real(0, kPi);
  // A page that takes over half the frame is kept nearly straight, as a strong turn would not fit;
  // half of the smaller ones may lie at any angle.
  const double spin = share > 0.5 ? r.gauss(0.12) : (r.coin(0.5) ? r.gauss(0.25) : r.real(-kPi, kPi));
  std::array<cv::Point2d, 4> q = project(pw, ph, spin, tilt, axis, r.real(1.2, 3.0));
  const bool cut = cls == FieldClass::kHard && r.coin(0.45);
  // Each retry cuts the share by 7%, so the sides shrink by about 3.6%. After 30 retries the page
  // is placed as it is, which guarantees an end.
  for (int attempt = 0;; ++attempt) {
    // Scale to the share, then place it; shrink when it cannot lie inside the frame.
    const double k = std::sqrt(share * frameArea / quadArea(q));
    cv::Point2d lo(1e9, 1e9), hi(-1e9, -1e9);
    for (auto& p : q) p *= k, lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
    // A negative margin lets a cut page stick out of the frame by up to 15% of its bounding box;
    // other pages stay 1% inside.
    const double margin = cut ? -r.real(0.03, 0.15) * std::min(hi.x - lo.x, hi.y - lo.y) : 0.01 * std::min(size.width, size.height);
    const double roomX = size.width - 2 * margin - (hi.x - lo.x), roomY = size.height - 2 * margin - (hi.y - lo.y);
    if ((roomX < 0 || roomY < 0) && attempt < 30) {
      share *= 0.93;
      continue;
    }
    const cv::Point2d shift(margin - lo.x + r.real(0, std::max(0.0, roomX)), margin - lo.y + r.real(0, std::max(0.0, roomY)));
    for (auto& p : q) p += shift;
    break;
  }
  if (flat) {
    // A flat scan: the page is the whole picture.
    q = {cv::Point2d(-0.5, -0.5), cv::Point2d(size.width - 0.5, -0.5), cv::Point2d(size.width - 0.5, size.height - 0.5),
         cv::Point2d(-0.5, size.height - 0.5)};
    scene.pageSize = cv::Size2d(size.width, size.height);
  }

  const cv::Scalar paper = cls == FieldClass::kLightOnLight || r.coin(0.7)
                               ? cv::Scalar(r.real(225, 255), r.real(230, 255), r.real(232, 255))
                               : (r.coin(0.5) ? cv::Scalar(r.real(170, 215), r.real(215, 245), r.real(230, 255)) : r.colour(150, 240));
  cv::Mat frame = background(r, cls, size);
  // The longer of the top and left edges in frame pixels, the measure for whatever must match the
  // page in size.
  const double pageLong = std::max(std::hypot(q[1].x - q[0].x, q[1].y - q[0].y), std::hypot(q[3].x - q[0].x, q[3].y - q[0].y));
  if (!flat) {
    // Objects are painted before the page, so the page covers them and they never hide its border.
    const int objects = cls == FieldClass::kCluttered ? r.whole(3, 9) : r.whole(0, 2);
    for (int k = 0; k < objects; ++k)
      drawObject(r, frame, cv::Point2d(r.real(0, size.width), r.real(0, size.height)), std::max(size.width, size.height) * r.real(0.1, 0.35));
    if (cls == FieldClass::kPile) {
      const int sheets = r.whole(1, 4);
      for (int k = 0; k < sheets; ++k) {
        const double turn = r.real(0.03, 0.2) * (r.coin(0.5) ? 1 : -1), grow = r.real(0.9, 1.15);
        cv::Point2d centre = (q[0] + q[1] + q[2] + q[3]) * 0.25;
        centre += cv::Point2d(r.gauss(0.06), r.gauss(0.06)) * pageLong;
        std::array<cv::Point2d, 4> under;
        for (int i = 0; i < 4; ++i) {
          cv::Point2d d = (q[i] - (q[0] + q[1] + q[2] + q[3]) * 0.25) * grow;
          // The page's own outline, resized, turned by 2 to 11 degrees and shifted, so its edges
          // run nearly parallel to the real ones. These outlines are stored in painting order,
          // lowest first.
          under[i] = centre + cv::Point2d(d.x * std::cos(turn) - d.y * std::sin(turn), d.x * std::sin(turn) + d.y * std::cos(turn));
        }
        castShadow(r, frame, under, cv::Point2d(r.real(-3, 6), r.real(1, 6)), r.real(1.5, 6));
        paste(frame, drawFace(r, r.coin(0.5) ? Face::kText : Face::kForm, cv::Size(700, 900), r.coin(0.8) ? paper : r.colour(200, 250)), under);
        scene.under.push_back(under);
      }
    }
    castShadow(r, frame, q, cv::Point2d(r.real(-4, 8), r.real(1, 8)) * (size.width / 1500.0), r.real(1, 10));
  }
  // The face is drawn 1.2 times as large as it appears, so warping reduces it slightly instead of
  // enlarging it. The limits bound the cost: 2000 pixels would ask for 2400 and get 1800.
  const int faceLong = std::clamp(static_cast<int>(pageLong * 1.2), 300, 1800);
  cv::Size faceSize = pw < ph ? cv::Size(std::max(40, static_cast<int>(faceLong * pw / ph)), faceLong)
                              : cv::Size(faceLong, std::max(40, static_cast<int>(faceLong * ph / pw)));
  cv::Mat face;
  if (sideways && kind.face != Face::kCard && kind.face != Face::kBanknote && kind.face != Face::kPhoto) {
    // A portrait sheet lying on its side: drawn upright, then turned.
    face = drawFace(r, kind.face, cv::Size(faceSize.height, faceSize.width), paper);
    cv::rotate(face, face, r.coin(0.5) ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
  } else {
    face = drawFace(r, kind.face, faceSize, paper);
  }
  paste(frame, face, q);
  if (!flat) {
    // The pen and the fingers go on after the page and may hide its border; scene.corners still
    // gives the full outline. They come before light(), so they share the page's lighting.
    if (cls == FieldClass::kCluttered && r.coin(0.3)) {  // a pen lying across the page
      const cv::Point2d c = (q[0] + q[2]) * 0.5 + cv::Point2d(r.gauss(0.2), r.gauss(0.2)) * pageLong;
      auto pen = rotatedRect(c, pageLong * r.real(0.3, 0.6), pageLong * 0.025, r.real(0, kPi));
      castShadow(r, frame, pen, cv::Point2d(4, 6), 3);
      cv::fillConvexPoly(frame, polygon(pen), r.colour(10, 200), cv::LINE_AA, 4);
    }
    if (cls == FieldClass::kHard && r.coin(0.6)) {
      const int fingers = r.whole(1, 2);
      for (int k = 0; k < fingers; ++k) {
        const int side = r.whole(0, 3);
        const cv::Point2d a = q[side], b = q[(side + 1) % 4];
        drawFinger(r, frame, a + (b - a) * r.real(0.05, 0.95), pageLong * r.real(0.06, 0.1));
      }
    }
  }
  light(r, frame, cls == FieldClass::kHard);
  camera(r, frame);
  // Assigning a cv::Mat shares its pixels instead of copying them, so `frame` must not be changed
  // after this. The corners may lie outside the picture for cut pages and flat scans.
  scene.upright = frame;
  scene.corners = q;
  return scene;
}
