// bench/detection/SceneGenerator.cpp — see SceneGenerator.h.
#include "bench/detection/SceneGenerator.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

// Paints one synthetic photo back to front on a single BGR image. generateScene seeds one Rng,
// paints the ground, settles the page's quad, lays down shadows, sheets and the page's face, and
// last lights, blurs and noises the whole. The helpers take that Rng by reference and paint in
// place, so both the order of layers and the order of draws fix the result. The true corners come
// from the quad and are not measured in the pixels, so the quad must be final before the face is
// pasted.
constexpr double kPi = 3.14159265358979323846;

const char* kWords[] = {
    "invoice", "total", "amount", "account", "payment", "delivery", "customer", "service",
    "the", "of", "and", "to", "in", "for", "with", "on", "by", "agreement", "terms", "date",
    "number", "order", "please", "return", "signature", "address", "reference", "balance",
    "period", "statement", "quarterly", "report", "results", "project", "meeting", "notes",
    "schedule", "budget", "review", "approved", "pending", "contract", "section", "clause",
    "shall", "party", "hereby", "notice", "within", "days", "receipt", "tax", "subtotal"};

// Each draw builds a fresh distribution, so `gen` is the entire state. Adding, removing or moving
// one draw changes everything drawn after it, and with it the picture that a given seed yields.
struct Rng {
  std::mt19937_64 gen;
  explicit Rng(uint64_t seed) : gen(seed) {}
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); }
  int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); }
  bool chance(double p) { return uniform(0, 1) < p; }
  double normal(double s) { return std::normal_distribution<double>(0, s)(gen); }
  // Takes one draw per word, so words may repeat; n = 0 gives an empty string and leaves the
  // generator untouched.
  std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      s += kWords[integer(0, static_cast<int>(std::size(kWords)) - 1)];
    }
    return s;
  }
};

struct CairoSurface {
  cairo_surface_t* surface;
  cairo_t* cr;
  CairoSurface(int w, int h) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
  }
  ~CairoSurface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The flush makes cairo finish its pending drawing before the memory is read. `bgra` only wraps
  // cairo's buffer, including its row stride, while cvtColor writes into a buffer of its own, so
  // the result outlives this surface.
  cv::Mat bgr() {
    cairo_surface_flush(surface);
    cv::Mat bgra(cairo_image_surface_get_height(surface), cairo_image_surface_get_width(surface), CV_8UC4,
                 cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    cv::Mat out;
    cv::cvtColor(bgra, out, cv::COLOR_BGRA2BGR);
    return out;
  }
};

// (x, y) is the top left of the layout, not the baseline. The absolute size makes `size` a height
// in surface pixels, independent of any dpi setting. With wrap false, `width` has no effect and
// the string stays on one line.
void text(cairo_t* cr, const std::string& font, double size, double x, double y, double width,
          const std::string& s, bool wrap = true) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  if (wrap) pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_text(layout, s.c_str(), -1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(desc);
  g_object_unref(layout);
}

// Renders the page's face at `w` × `h` pixels (unit = w / 100 for layout).
cv::Mat renderPage(Rng& rng, const std::string& kind, int w, int h) {
  CairoSurface s(w, h);
  cairo_t* cr = s.cr;
  double paper = rng.uniform(0.90, 1.0);
  double tint = rng.uniform(-0.03, 0.03);
  if (kind == "card" && rng.chance(0.3)) {
    cairo_set_source_rgb(cr, rng.uniform(0.2, 0.9), rng.uniform(0.2, 0.9), rng.uniform(0.2, 0.9));
  } else {
    // The tint takes a little from one channel only. With paper 0.95, a tint of 0.02 lowers green
    // to 0.93, and a tint of -0.02 lowers blue to 0.93, which gives a yellowish sheet.
    cairo_set_source_rgb(cr, paper, paper - std::max(0.0, tint), paper + std::min(0.0, tint));
  }
  cairo_paint(cr);
  const double u = w / 100.0;
  cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
  const char* serif = "Liberation Serif";
  const char* sans = rng.chance(0.5) ? "Open Sans" : "Liberation Sans";
  if (kind == "document") {
    double y = 8 * u;
    text(cr, std::string(sans) + " Bold", 4 * u, 10 * u, y, 80 * u, rng.words(4));
    y += 9 * u;
    // Paragraph height is estimated, not asked of pango: about 11 words a line and 1.45 times the
    // type size per line. Three lines advance y by 3 × 1.9u × 1.45 + 2.5u, about 10.8u. A last
    // paragraph that runs past the bottom is cut off by the surface.
    while (y < h - 12 * u) {
      int lines = rng.integer(3, 8);
      double size = 1.9 * u;
      text(cr, rng.chance(0.5) ? serif : sans, size, 10 * u, y, 80 * u, rng.words(lines * 11));
      y += lines * size * 1.45 + 2.5 * u;
    }
  } else if (kind == "form") {
    text(cr, std::string(sans) + " Bold", 3.5 * u, 8 * u, 6 * u, 84 * u, rng.words(3));
    double y = 15 * u;
    cairo_set_line_width(cr, 0.25 * u);
    while (y < h - 15 * u) {
      text(cr, sans, 1.8 * u, 8 * u, y, 30 * u, rng.words(2), false);
      cairo_rectangle(cr, 35 * u, y - 0.5 * u, 57 * u, 4 * u);
      cairo_stroke(cr);
      y += 7 * u;
      if (rng.chance(0.2)) {  // a table
        // Rows and columns need one rule more than their number, hence the `<=` in both loops. The
        // four columns of 21u start at 8u and end at 92u, flush with the right side of the boxes
        // above. All rules collect in one path and are stroked together.
        int rows = rng.integer(3, 6);
        for (int r = 0; r <= rows; ++r) {
          cairo_move_to(cr, 8 * u, y + r * 4 * u);
          cairo_line_to(cr, 92 * u, y + r * 4 * u);
        }
        for (int c = 0; c <= 4; ++c) {
          cairo_move_to(cr, 8 * u + c * 21 * u, y);
          cairo_line_to(cr, 8 * u + c * 21 * u, y + rows * 4 * u);
        }
        cairo_stroke(cr);
        y += rows * 4 * u + 5 * u;
      }
    }
  } else if (kind == "receipt") {
    double y = 5 * u;
    text(cr, "Liberation Mono Bold", 6 * u, 15 * u, y, 80 * u, rng.words(2), false);
    y += 12 * u;
    // The last item starts above h - 20u, which leaves at least 5u between its top and that of the
    // total at h - 15u.
    while (y < h - 20 * u) {
      text(cr, "Liberation Mono", 4.5 * u, 6 * u, y, 60 * u, rng.words(2), false);
      // The second number starts at 10, so it has two digits without padding, as in "7.45". The
      // total below is drawn on its own and is not the sum of the items.
      text(cr, "Liberation Mono", 4.5 * u, 70 * u, y, 30 * u, std::to_string(rng.integer(1, 99)) + "." + std::to_string(rng.integer(10, 99)), false);
      y += 7 * u;
    }
    // This branch also takes any kind that matched none of the tests above.
    text(cr, "Liberation Mono Bold", 5 * u, 6 * u, h - 15 * u, 90 * u, "TOTAL     " + std::to_string(rng.integer(10, 500)) + ".00", false);
  } else {  // card
    cairo_set_source_rgb(cr, rng.uniform(0, 0.8), rng.uniform(0, 0.8), rng.uniform(0, 0.8));
    cairo_rectangle(cr, 8 * u, 10 * u, 14 * u, 14 * u);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    text(cr, std::string(sans) + " Bold", 6 * u, 28 * u, 10 * u, 70 * u, rng.words(2), false);
    text(cr, sans, 4 * u, 28 * u, 19 * u, 70 * u, rng.words(2), false);
    // The three lines start 22u, 16u and 10u above the bottom edge. On a card with an aspect of 85
    // to 55, h is about 64.7u, so they begin near 42.7u, 48.7u and 54.7u, below the coloured
    // square that ends at 24u.
    for (int i = 0; i < 3; ++i) text(cr, sans, 3.6 * u, 8 * u, h - (22 - i * 6) * u, 90 * u, rng.words(3), false);
  }
  return s.bgr();
}

// Low-frequency multiplicative field in 0.0…1.0 relative range.
cv::Mat smoothNoise(Rng& rng, cv::Size size, int cells) {
  cv::Mat small(cells, cells, CV_32F);
  for (int y = 0; y < cells; ++y)
    for (int x = 0; x < cells; ++x) small.at<float>(y, x) = static_cast<float>(rng.uniform(0, 1));
  cv::Mat out;
  cv::resize(small, out, size, 0, 0, cv::INTER_CUBIC);
  return out;
}

cv::Mat background(Rng& rng, SceneClass cls, cv::Size size) {
  cv::Mat bg(size, CV_8UC3);
  auto fillWith = [&](cv::Scalar base, double variation, int cells) {
    cv::Mat field = smoothNoise(rng, size, cells);
    for (int y = 0; y < size.height; ++y) {
      cv::Vec3b* row = bg.ptr<cv::Vec3b>(y);
      const float* f = field.ptr<float>(y);
      for (int x = 0; x < size.width; ++x) {
        // The field is centred on 1 and is the same for all three channels, so brightness varies
        // but hue does not. With variation 0.4 a base of 60 ranges from about 48 to 72.
        double k = 1 + variation * (f[x] - 0.5);
        for (int c = 0; c < 3; ++c) row[x][c] = cv::saturate_cast<uint8_t>(base[c] * k);
      }
    }
  };
  SceneClass look = cls;
  // These three classes describe what happens to the page, not the ground, so the ground is drawn
  // at random from three looks. The extra draw is taken for these classes only.
  if (cls == SceneClass::kStack || cls == SceneClass::kOffFrame || cls == SceneClass::kCovered) {
    const SceneClass looks[] = {SceneClass::kDark, SceneClass::kTextured, SceneClass::kWhite};
    look = looks[rng.integer(0, 2)];
  }
  switch (look) {
    case SceneClass::kDark: {
      double v = rng.uniform(20, 80);
      fillWith(cv::Scalar(v * rng.uniform(0.8, 1.2), v, v * rng.uniform(0.8, 1.2)), 0.4, 4);
      break;
    }
    case SceneClass::kWhite: {
      double v = rng.uniform(195, 240);
      fillWith(cv::Scalar(v * rng.uniform(0.95, 1.0), v, v * rng.uniform(0.97, 1.03)), 0.08, 3);
      break;
    }
    case SceneClass::kCluttered: {
      double v = rng.uniform(60, 180);
      fillWith(cv::Scalar(v * rng.uniform(0.7, 1.2), v, v * rng.uniform(0.7, 1.2)), 0.3, 5);
      break;
    }
    default: {  // textured: wood grain or fabric
      cv::Scalar base(rng.uniform(40, 120), rng.uniform(70, 150), rng.uniform(100, 190));
      // The base is in BGR with red the strongest range, a warm tone. Swapping blue and red gives
      // a cool one half of the time.
      if (rng.chance(0.5)) base = cv::Scalar(base[2], base[1], base[0]);
      double freq = rng.uniform(0.02, 0.08), angle = rng.uniform(-0.3, 0.3);
      cv::Mat warpField = smoothNoise(rng, size, 6);
      cv::Mat grain(size, CV_32F);
      // One value from `gen` seeds OpenCV's generator, which then fills the whole grain. The
      // texture thus stays tied to the scene's seed.
      cv::RNG(rng.gen()).fill(grain, cv::RNG::NORMAL, 0, 1);
      cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.2);
      for (int y = 0; y < size.height; ++y) {
        cv::Vec3b* row = bg.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width; ++x) {
          // The factor 1280 / width keeps the stripes the same size relative to the picture. With
          // freq 0.05 a stripe repeats every 126 pixels at width 1280 and every 63 at width 640.
          // The warp field shifts the phase by up to about 8 radians, which bends the stripes.
          double t = (x * std::sin(angle) + y * std::cos(angle)) * freq * (1280.0 / size.width) +
                     8 * warpField.at<float>(y, x);
          double k = 1 + 0.18 * std::sin(t) + 0.08 * grain.at<float>(y, x);
          for (int c = 0; c < 3; ++c) row[x][c] = cv::saturate_cast<uint8_t>(base[c] * k);
        }
      }
      break;
    }
  }
  return bg;
}

// Pastes `face` into `scene` through the homography to `quad`, with a soft antialiased border.
void pastePage(cv::Mat& scene, const cv::Mat& face, const std::array<cv::Point2d, 4>& quad) {
  std::vector<cv::Point2f> src{{0, 0},
                               {static_cast<float>(face.cols), 0},
                               {static_cast<float>(face.cols), static_cast<float>(face.rows)},
                               {0, static_cast<float>(face.rows)}};
  std::vector<cv::Point2f> dst;
  for (auto& p : quad) dst.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  cv::Mat H = cv::getPerspectiveTransform(src, dst);
  cv::Rect box = cv::boundingRect(dst) & cv::Rect(0, 0, scene.cols, scene.rows);
  if (box.empty()) return;
  cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
  // H maps into scene pixels, but the warp writes an image that starts at the box's corner, so the
  // box's origin has to be subtracted after H.
  cv::Mat Hb = shift * H;
  cv::Mat warped, mask;
  cv::warpPerspective(face, warped, Hb, box.size(), cv::INTER_AREA, cv::BORDER_CONSTANT);
  // Coverage mask at 4× for antialiasing.
  cv::Mat big = cv::Mat::zeros(box.height * 4, box.width * 4, CV_8U);
  std::vector<cv::Point> poly;
  // Points are in pixels of the enlarged mask with 4 fractional bits, hence 4 × 16, matching the
  // shift of 4 passed to fillConvexPoly. A corner 10.25 pixels into the box becomes 656, which is
  // 41.0 in the mask.
  for (auto& p : dst) poly.emplace_back(static_cast<int>(std::lround((p.x - box.x) * 4 * 16)), static_cast<int>(std::lround((p.y - box.y) * 4 * 16)));
  cv::fillConvexPoly(big, poly, cv::Scalar(255), cv::LINE_8, 4);
  // Area averaging turns each 4 × 4 block into the share the page covers: 8 filled samples of 16
  // give about 128, so face and ground mix half and half.
  cv::resize(big, mask, box.size(), 0, 0, cv::INTER_AREA);
  cv::Mat roi = scene(box);
  for (int y = 0; y < box.height; ++y) {
    cv::Vec3b* r = roi.ptr<cv::Vec3b>(y);
    const cv::Vec3b* wv = warped.ptr<cv::Vec3b>(y);
    const uint8_t* m = mask.ptr<uint8_t>(y);
    for (int x = 0; x < box.width; ++x) {
      if (!m[x]) continue;
      double a = m[x] / 255.0;
      for (int c = 0; c < 3; ++c) r[x][c] = cv::saturate_cast<uint8_t>(r[x][c] * (1 - a) + wv[x][c] * a);
    }
  }
}

// Darkens the scene softly under a shape (the page's cast shadow, a hand or phone's shadow).
void shadow(cv::Mat& scene, const std::vector<cv::Point>& poly, double strength, double blur) {
  cv::Mat mask = cv::Mat::zeros(scene.size(), CV_32F);
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(1.0));
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), std::max(0.5, blur));
  for (int y = 0; y < scene.rows; ++y) {
    cv::Vec3b* r = scene.ptr<cv::Vec3b>(y);
    const float* m = mask.ptr<float>(y);
    for (int x = 0; x < scene.cols; ++x) {
      if (m[x] < 0.002f) continue;
      double k = 1 - strength * m[x];
      for (int c = 0; c < 3; ++c) r[x][c] = cv::saturate_cast<uint8_t>(r[x][c] * k);
    }
  }
}

// Sizes the page by area and returns its corners in the page's own order TL, TR, BR, BL, even
// after a large rotation. In a 1280 × 960 frame, fraction 0.4 and aspect 0.707 give h near 834 and
// w near 590, whose product is the wanted 491520 pixels. It does not keep the corners inside the
// frame; generateScene does that afterwards.
std::array<cv::Point2d, 4> placeQuad(Rng& rng, cv::Size frame, double aspect, double areaFraction,
                                     cv::Point2d center, double rotation, double perspective) {
  double area = areaFraction * frame.area();
  double h = std::sqrt(area / aspect), w = h * aspect;
  std::array<cv::Point2d, 4> q{cv::Point2d(-w / 2, -h / 2), cv::Point2d(w / 2, -h / 2), cv::Point2d(w / 2, h / 2),
                               cv::Point2d(-w / 2, h / 2)};
  // Perspective: the far edge shrinks (tilt), plus small independent jitter.
  double tilt = rng.uniform(-perspective, perspective);
  double tiltX = rng.uniform(-perspective, perspective) * 0.6;
  for (auto& p : q) {
    // p.y / h is -0.5 at the top and 0.5 at the bottom, so a tilt of 0.2 widens the top by 1.1 and
    // narrows the bottom to 0.9. Both factors are taken before p changes, otherwise the second
    // would depend on the first.
    double sy = 1 - tilt * (p.y / h);
    double sx = 1 - tiltX * (p.x / w);
    p.x *= sy;
    p.y *= sx;
    p.x += rng.normal(0.01 * w);
    p.y += rng.normal(0.01 * h);
  }
  double c = std::cos(rotation), s = std::sin(rotation);
  for (auto& p : q) p = cv::Point2d(center.x + p.x * c - p.y * s, center.y + p.x * s + p.y * c);
  return q;
}

std::vector<cv::Point> toPoly(const std::array<cv::Point2d, 4>& q, cv::Point2d offset = {0, 0}) {
  std::vector<cv::Point> p;
  for (auto& c : q) p.emplace_back(static_cast<int>(std::lround(c.x + offset.x)), static_cast<int>(std::lround(c.y + offset.y)));
  return p;
}

// Centres or starting points lie in the frame, but shapes may run over its edge, where OpenCV
// clips them. Later items cover earlier ones. It has to run before any page is pasted, or the
// items would hide it.
void clutter(Rng& rng, cv::Mat& scene, int count, double scale) {
  for (int i = 0; i < count; ++i) {
    cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
    cv::Point c(rng.integer(0, scene.cols - 1), rng.integer(0, scene.rows - 1));
    int kind = rng.integer(0, 4);
    if (kind == 0) {  // book or phone: a rotated rectangle
      cv::RotatedRect r(c, cv::Size2f(static_cast<float>(rng.uniform(80, 350) * scale), static_cast<float>(rng.uniform(80, 300) * scale)),
                        static_cast<float>(rng.uniform(0, 180)));
      cv::Point2f pts[4];
      r.points(pts);
      std::vector<cv::Point> poly(pts, pts + 4);
      cv::fillConvexPoly(scene, poly, colour, cv::LINE_AA);
    } else if (kind == 1) {  // mug seen from above
      cv::circle(scene, c, static_cast<int>(rng.uniform(30, 90) * scale), colour, -1, cv::LINE_AA);
      // The inner radius stays below 25 and the outer starts at 30 (both times scale), so a rim
      // remains.
      cv::circle(scene, c, static_cast<int>(rng.uniform(15, 25) * scale), colour * 0.6, -1, cv::LINE_AA);
    } else if (kind == 2) {  // pen
      cv::Point d(static_cast<int>(rng.uniform(-200, 200) * scale), static_cast<int>(rng.uniform(-200, 200) * scale));
      cv::line(scene, c, c + d, colour, std::max(2, static_cast<int>(8 * scale)), cv::LINE_AA);
    } else if (kind == 3) {  // printed label text
      cv::putText(scene, "NOTES 2024", c, cv::FONT_HERSHEY_SIMPLEX, 1.2 * scale, colour, std::max(1, static_cast<int>(2 * scale)), cv::LINE_AA);
    } else {  // keyboard-like grid
      int w = static_cast<int>(rng.uniform(150, 400) * scale), h = static_cast<int>(rng.uniform(60, 140) * scale);
      cv::rectangle(scene, cv::Rect(c.x, c.y, w, h), colour, -1, cv::LINE_AA);
      // The added 1 keeps the step above zero at very small scales, where the loop would otherwise
      // not end.
      for (int k = 0; k < w; k += static_cast<int>(22 * scale) + 1)
        cv::line(scene, {c.x + k, c.y}, {c.x + k, c.y + h}, colour * 0.5, 1, cv::LINE_AA);
    }
  }
}

}  // namespace

const char* sceneClassName(SceneClass c) {
  switch (c) {
    case SceneClass::kDark: return "dark";
    case SceneClass::kTextured: return "textured";
    case SceneClass::kWhite: return "white-on-white";
    case SceneClass::kCluttered: return "cluttered";
    case SceneClass::kStack: return "stack";
    case SceneClass::kOffFrame: return "corner-off-frame";
    case SceneClass::kCovered: return "corner-covered";
  }
  // Reached only by a value outside the enum, for instance a cast integer.
  return "?";
}

Scene generateScene(uint64_t seed, SceneClass cls, int index, int width, int height) {
  // For one seed, the classes draw from separate ranges as long as index stays within 0 to 7918.
  // Seed 1, class 1, index 0 gives 1000003 + 7919 = 1007922. Unsigned arithmetic wraps, so large
  // seeds are well defined.
  Rng rng(seed * 1000003u + static_cast<uint64_t>(cls) * 7919u + static_cast<uint64_t>(index));
  Scene scene;
  scene.sceneClass = cls;
  // Taken from the width argument and not from the frame, so upright and sideways photos get
  // shadows, clutter and blur of the same pixel size.
  const double scale = width / 1280.0;
  // A phone is held upright or sideways; the stored file may carry a turn.
  bool portrait = rng.chance(0.35);
  cv::Size frame = portrait ? cv::Size(height, width) : cv::Size(width, height);
  cv::Mat img = background(rng, cls, frame);
  if (cls == SceneClass::kCluttered) clutter(rng, img, rng.integer(6, 14), scale);

  // The repeated entry is a weight: a document comes up in two of five draws, the others in one of
  // five.
  const char* kinds[] = {"document", "document", "form", "receipt", "card"};
  scene.pageKind = kinds[rng.integer(0, 4)];
  double aspect;  // width over height of the page
  if (scene.pageKind == "receipt") aspect = rng.uniform(0.36, 0.5);
  else if (scene.pageKind == "card") aspect = 85.0 / 55.0;
  else aspect = rng.chance(0.8) ? 210.0 / 297.0 : 216.0 / 279.0;
  // Only the proportions carry meaning: the height is fixed at 1000, so an aspect of 0.707 gives
  // about 707 × 1000.
  scene.pageSize = cv::Size2d(1000 * aspect, 1000);

  double areaFraction = scene.pageKind == "card" ? rng.uniform(0.22, 0.45) : rng.uniform(0.25, 0.6);
  if (scene.pageKind == "receipt") areaFraction *= 0.8;
  double rotation = rng.uniform(-0.25, 0.25);
  // A quarter turn stands the card on its short side. The corners keep the card's own order, so
  // its top left then lies at the upper right of the photo.
  if (scene.pageKind == "card" && rng.chance(0.3)) rotation += kPi / 2;
  cv::Point2d center(frame.width * rng.uniform(0.42, 0.58), frame.height * rng.uniform(0.42, 0.58));
  auto quad = placeQuad(rng, frame, aspect, areaFraction, center, rotation, 0.22);

  {
    // Keep ordinary pages inside the frame.
    cv::Rect2d box = cv::boundingRect(std::vector<cv::Point2f>{quad[0], quad[1], quad[2], quad[3]});
    double sx = 1, sy = 1;
    double margin = 0.03 * std::min(frame.width, frame.height);
    if (box.width > frame.width - 2 * margin) sx = (frame.width - 2 * margin) / box.width;
    if (box.height > frame.height - 2 * margin) sy = (frame.height - 2 * margin) / box.height;
    // One common factor, at most 1, preserves the page's shape. Shrinking comes first because only
    // a box that fits between the margins can be moved clear of both opposite edges by the shifts
    // below.
    double s = std::min(sx, sy);
    cv::Point2d c((box.x + box.width / 2), (box.y + box.height / 2));
    for (auto& p : quad) p = c + (p - c) * s;
    box = cv::boundingRect(std::vector<cv::Point2f>{quad[0], quad[1], quad[2], quad[3]});
    cv::Point2d shift(0, 0);
    if (box.x < margin) shift.x = margin - box.x;
    if (box.br().x > frame.width - margin) shift.x = frame.width - margin - box.br().x;
    if (box.y < margin) shift.y = margin - box.y;
    if (box.br().y > frame.height - margin) shift.y = frame.height - margin - box.br().y;
    for (auto& p : quad) p += shift;
  }
  if (cls == SceneClass::kOffFrame) {
    // Push the page across the frame edge nearest one of its corners, so that the corner is
    // outside by a little.
    const int k0 = rng.integer(0, 3);
    double out = rng.uniform(0.015, 0.05) * std::min(frame.width, frame.height);
    const double inside = 0.01 * std::min(frame.width, frame.height);
    for (int attempt = 0; attempt < 8; ++attempt) {
     bool done = false;
     for (int kk = 0; kk < 4 && !done; ++kk) {
      const int k = (k0 + kk) % 4;
      // Distances to the left, right, top and bottom edge, in the order that the `edge` codes
      // below use. Only the two nearest edges are tried for each corner.
      double gaps[4] = {quad[k].x, frame.width - 1 - quad[k].x, quad[k].y, frame.height - 1 - quad[k].y};
      int order[4] = {0, 1, 2, 3};
      std::sort(order, order + 4, [&](int a, int b) { return gaps[a] < gaps[b]; });
      for (int e = 0; e < 2 && !done; ++e) {
        int edge = order[e];
        cv::Point2d shift(0, 0);
        // The whole page moves, not just the corner, so its shape is kept. A corner at x = 60 with
        // out = 20 shifts by -80 and ends at x = -20.
        if (edge == 0) shift.x = -(quad[k].x + out);
        if (edge == 1) shift.x = frame.width - 1 + out - quad[k].x;
        if (edge == 2) shift.y = -(quad[k].y + out);
        if (edge == 3) shift.y = frame.height - 1 + out - quad[k].y;
        bool othersInside = true;
        auto in = [&](cv::Point2d p) {
          return p.x >= inside && p.y >= inside && p.x <= frame.width - 1 - inside && p.y <= frame.height - 1 - inside;
        };
        for (int j = 0; j < 4; ++j) {
          if (j != k && !in(quad[j] + shift)) othersInside = false;
        }
        // "Slightly": both sides that meet at the hidden corner stay mostly in view.
        for (int side : {(k + 3) % 4, (k + 1) % 4}) {
          int seen = 0;
          for (int t = 0; t <= 50; ++t) seen += in(quad[k] + shift + (quad[side] - quad[k]) * (t / 50.0));
          // Walks 51 points from the hidden corner to its neighbour and needs at least 41 of them
          // in view, so a page nearly parallel to the edge is refused.
          if (seen < 0.8 * 51) othersInside = false;
        }
        if (othersInside) {
          for (auto& p : quad) p += shift;
          done = true;
        }
      }
     }
      if (done) break;
      // Only one corner may leave the frame, which needs a page turned a little against the
      // frame: turn it further (and make it a little smaller) and try again.
      cv::Point2d c = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25;
      // The direction depends on k0 alone, so successive tries add up: after three the page is
      // turned by 0.21 radians and is about 0.86 of its size. If all eight tries fail, it goes on
      // turned and shrunk but not pushed out.
      const double turn = (k0 % 2 ? 1 : -1) * 0.07, co = std::cos(turn), si = std::sin(turn);
      for (auto& p : quad) {
        cv::Point2d d = (p - c) * 0.95;
        p = c + cv::Point2d(d.x * co - d.y * si, d.x * si + d.y * co);
      }
    }
  }

  double pageLong = std::max(cv::norm(quad[0] - quad[3]), cv::norm(quad[1] - quad[2]));
  // The face gets 1.3 times the longer of the page's left and right sides, so it is mostly reduced
  // when pasted and print stays sharp. It is measured here because the steps above may have
  // resized the quad.
  int faceH = static_cast<int>(pageLong * 1.3), faceW = static_cast<int>(faceH * aspect);

  if (cls == SceneClass::kStack) {
    int under = rng.integer(2, 4);
    // Each sheet is the page's quad turned and shifted, with its shadow painted first so that it
    // falls on the layers beneath. `under` therefore lists the sheets from the bottom up, and
    // their corners may lie outside the photo.
    for (int i = 0; i < under; ++i) {
      std::array<cv::Point2d, 4> q = quad;
      cv::Point2d c = (q[0] + q[1] + q[2] + q[3]) * 0.25;
      double a = rng.uniform(-0.12, 0.12), co = std::cos(a), si = std::sin(a);
      cv::Point2d off(rng.uniform(-0.06, 0.06) * frame.width, rng.uniform(-0.06, 0.06) * frame.height);
      for (auto& p : q) {
        cv::Point2d d = p - c;
        p = c + off + cv::Point2d(d.x * co - d.y * si, d.x * si + d.y * co);
      }
      shadow(img, toPoly(q, {3 * scale, 4 * scale}), 0.25, 4 * scale);
      pastePage(img, renderPage(rng, rng.chance(0.5) ? "document" : "form", faceW, faceH), q);
      scene.under.push_back(q);
    }
  }
  // The page's own cast shadow.
  shadow(img, toPoly(quad, {rng.uniform(1, 6) * scale, rng.uniform(2, 8) * scale}), rng.uniform(0.15, 0.4),
         rng.uniform(3, 10) * scale);
  cv::Mat face = renderPage(rng, scene.pageKind, faceW, faceH);
  pastePage(img, face, quad);

  if (cls == SceneClass::kCovered) {
    // A thumb or an object over one corner.
    int k = rng.integer(0, 3);
    cv::Point2d c = quad[k];
    cv::Point2d inward = ((quad[0] + quad[1] + quad[2] + quad[3]) * 0.25 - c);
    inward *= 1.0 / cv::norm(inward);
    double r = rng.uniform(0.03, 0.06) * std::min(frame.width, frame.height);
    // The centre is at most 0.6 r from the corner and the ellipse's shorter half-axis is r, so the
    // corner is hidden at any angle. scene.corners still holds its true position.
    cv::Point2d centre = c + inward * rng.uniform(-0.3, 0.6) * r;
    cv::Scalar skin(rng.uniform(90, 160), rng.uniform(120, 180), rng.uniform(170, 230));
    if (rng.chance(0.4)) skin = cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
    cv::ellipse(img, cv::Point(static_cast<int>(centre.x), static_cast<int>(centre.y)),
                cv::Size(static_cast<int>(r), static_cast<int>(r * 1.6)), rng.uniform(0, 180), 0, 360, skin, -1, cv::LINE_AA);
  }

  // Lighting: a gradient across the frame and sometimes the shadow of the phone or a hand.
  {
    cv::Mat light(frame, CV_32F);
    double gx = rng.uniform(-0.25, 0.25), gy = rng.uniform(-0.25, 0.25), base = rng.uniform(0.85, 1.05);
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        light.at<float>(y, x) = static_cast<float>(base + gx * (x / double(frame.width) - 0.5) + gy * (y / double(frame.height) - 0.5));
    for (int y = 0; y < frame.height; ++y) {
      cv::Vec3b* r = img.ptr<cv::Vec3b>(y);
      for (int x = 0; x < frame.width; ++x)
        for (int c = 0; c < 3; ++c) r[x][c] = cv::saturate_cast<uint8_t>(r[x][c] * light.at<float>(y, x));
    }
    if (rng.chance(0.4)) {
      cv::Point c(rng.integer(0, frame.width), rng.integer(0, frame.height));
      int rx = static_cast<int>(rng.uniform(0.15, 0.4) * frame.width), ry = static_cast<int>(rng.uniform(0.15, 0.4) * frame.height);
      std::vector<cv::Point> poly;
      cv::ellipse2Poly(c, cv::Size(rx, ry), rng.integer(0, 180), 0, 360, 10, poly);
      shadow(img, poly, rng.uniform(0.1, 0.35), rng.uniform(20, 60) * scale);
    }
  }
  double blur = rng.uniform(0.0, 1.4) * scale;
  if (blur > 0.3) cv::GaussianBlur(img, img, cv::Size(0, 0), blur);
  // Noise follows the blur, so it stays sharp from pixel to pixel. Signed 16-bit values keep its
  // negative half, and the conversion back clips the sum, for example 250 + 10 to 255.
  cv::Mat noise(img.size(), CV_16SC3);
  cv::RNG(rng.gen()).fill(noise, cv::RNG::NORMAL, 0, rng.uniform(1.5, 6));
  cv::Mat img16;
  img.convertTo(img16, CV_16SC3);
  img16 += noise;
  img16.convertTo(img, CV_8UC3);

  scene.upright = img;
  scene.corners = quad;
  // Four of the seven entries are 0, so most scenes are stored unturned. The value is only
  // recorded here; storedPixels does the turning, and the corners keep referring to `upright`.
  const int orientations[] = {0, 0, 0, 0, 1, 2, 3};
  scene.orientation = orientations[rng.integer(0, 6)];
  scene.jpegQuality = rng.integer(70, 95);
  return scene;
}

cv::Mat storedPixels(const Scene& scene) {
  // Turning the stored pixels by the orientation must give the upright picture back:
  // 1 (down) is its own inverse; 2 (left) and 3 (right) undo each other.
  cv::Mat out;
  switch (scene.orientation) {
    case 1: cv::rotate(scene.upright, out, cv::ROTATE_180); break;
    // Orientation 2 stores a picture whose upright form is the stored one turned so that the
    // stored (x, y) lands at (y, w−1−x): the stored picture is the upright one turned clockwise.
    case 2: cv::rotate(scene.upright, out, cv::ROTATE_90_CLOCKWISE); break;
    case 3: cv::rotate(scene.upright, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    // The clone gives the caller pixels of its own, as the rotations do, so editing the result
    // leaves scene.upright unchanged.
    default: out = scene.upright.clone(); break;
  }
  return out;
}
