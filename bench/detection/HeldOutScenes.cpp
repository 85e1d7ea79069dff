// bench/detection/HeldOutScenes.cpp — see HeldOutScenes.h.
//
// How a scene is made:
//   camera   a pinhole camera (focal length 0.75–1.25 × the photo's longer side) tilted up to 32°
//            towards any direction and rolled a little; H0 = K [r1 r2 t] maps the table plane
//            (units of the camera's height above it) into the photo.
//   canvas   the part of the plane the photo sees, rasterised at up to 1.3 canvas pixels per photo
//            pixel; everything lying on the table is drawn there, top-down, in millimetres times
//            q canvas pixels per millimetre, so a laptop is as large beside a page as it is on a
//            real desk.
//   page     its area in the photo is drawn per class (3 % to 92 % of the frame, a share of the
//            photos filling it, shot square on); q is found by
//            bisection for a page centre and angle, and a placement whose corners leave the
//            frame is drawn again.
//   photo    one warpPerspective of the canvas; then, in the photo: hands over the page's edges,
//            stripes of light or hard shadows, an exposure gradient and vignette, defocus or
//            motion blur, sensor noise, JPEG quality.
// The page's true corners are H applied to the page's canvas corners, in the page's own order,
// turned so that the first one is the one nearest the photo's top left.
#include "bench/detection/HeldOutScenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/detection/HeldOutMaterial.h"
#include "bench/detection/HeldOutPages.h"

namespace {

using Quad = std::array<cv::Point2d, 4>;

// Longest canvas side: bounds memory (3 × 3600² bytes) while keeping the near table sharp.
constexpr int kMaxCanvasSide = 3600;
// Canvas pixels per photo pixel at the photo's centre: a little oversampling against aliasing.
constexpr double kOversampling = 1.3;

// Rotation by `angle` about the unit vector `axis` (Rodrigues: I + sin·K + (1 − cos)·K²).
cv::Matx33d rotation(cv::Vec3d axis, double angle) {
  const cv::Matx33d k(0, -axis[2], axis[1], axis[2], 0, -axis[0], -axis[1], axis[0], 0);
  return cv::Matx33d::eye() + std::sin(angle) * k + (1 - std::cos(angle)) * (k * k);
}

cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p) {
  const cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1);
  return {v[0] / v[2], v[1] / v[2]};
}

Quad applyQuad(const cv::Matx33d& h, const Quad& q) {
  return {apply(h, q[0]), apply(h, q[1]), apply(h, q[2]), apply(h, q[3])};
}

double quadArea(const Quad& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i) a += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
  return std::abs(a) / 2;
}

// The rectangle of `size` centred at `centre`, turned by `angle`: TL, TR, BR, BL before turning.
Quad rectQuad(cv::Point2d centre, cv::Size2d size, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double hx = size.width / 2, hy = size.height / 2;
  const cv::Point2d local[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = centre + cv::Point2d(local[i].x * c - local[i].y * s, local[i].x * s + local[i].y * c);
  return q;
}

bool insideFrame(const Quad& q, cv::Size frame, double margin) {
  for (const auto& p : q)
    if (p.x < margin || p.y < margin || p.x > frame.width - 1 - margin || p.y > frame.height - 1 - margin) return false;
  return true;
}

cv::Scalar grey(double v) { return cv::Scalar(v, v, v); }

cv::Scalar jitter(HeldOutRandom& rng, cv::Scalar c, double amount) {
  return cv::Scalar(std::clamp(c[0] + rng.uniform(-amount, amount), 0.0, 255.0),
                    std::clamp(c[1] + rng.uniform(-amount, amount), 0.0, 255.0),
                    std::clamp(c[2] + rng.uniform(-amount, amount), 0.0, 255.0));
}

// ---- the canvas: the table seen from above -------------------------------------------------

struct Canvas {
  cv::Mat image;       // BGR
  double q = 1;        // canvas pixels per millimetre
  cv::Matx33d toPhoto; // canvas pixels → photo pixels
};

std::vector<cv::Point> polygon(const std::vector<cv::Point2d>& points) {
  std::vector<cv::Point> out;
  out.reserve(points.size());
  for (const auto& p : points) out.emplace_back(int(std::lround(p.x * 8)), int(std::lround(p.y * 8)));
  return out;
}

void fillPolygon(cv::Mat& image, const std::vector<cv::Point2d>& points, cv::Scalar colour) {
  const std::vector<std::vector<cv::Point>> polys = {polygon(points)};
  cv::fillPoly(image, polys, colour, cv::LINE_AA, 3);
}

// A rounded rectangle as a polygon: `size` and `radius` in canvas pixels.
std::vector<cv::Point2d> roundedRect(cv::Point2d centre, cv::Size2d size, double radius, double angle) {
  radius = std::min({radius, size.width / 2, size.height / 2});
  const double hx = size.width / 2 - radius, hy = size.height / 2 - radius;
  const cv::Point2d corners[4] = {{hx, hy}, {-hx, hy}, {-hx, -hy}, {hx, -hy}};
  std::vector<cv::Point2d> out;
  const double c = std::cos(angle), s = std::sin(angle);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i <= 6; ++i) {
      const double a = (k + i / 6.0) * M_PI / 2;
      const cv::Point2d p = corners[k] + cv::Point2d(radius * std::cos(a), radius * std::sin(a));
      out.push_back(centre + cv::Point2d(p.x * c - p.y * s, p.x * s + p.y * c));
    }
  return out;
}

std::vector<cv::Point2d> asVector(const Quad& q) { return {q.begin(), q.end()}; }

// Pastes `source` (any BGR picture) so that it covers the rectangle of `sizePx` at `centre`,
// turned by `angle`; returns the rectangle's corners in canvas pixels (TL, TR, BR, BL of source).
Quad paste(cv::Mat& canvas, const cv::Mat& source, cv::Point2d centre, cv::Size2d sizePx, double angle) {
  const int w = std::max(2, int(std::lround(sizePx.width))), h = std::max(2, int(std::lround(sizePx.height)));
  cv::Mat scaled;
  cv::resize(source, scaled, cv::Size(w, h), 0, 0, (w < source.cols) ? cv::INTER_AREA : cv::INTER_LINEAR);
  // Pixel-centre coordinates: the picture spans −0.5 … w − 0.5.
  const Quad corners = rectQuad(centre, cv::Size2d(w, h), angle);
  cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>{corners[0], corners[1], corners[2], corners[3]});
  box.x -= 2, box.y -= 2, box.width += 4, box.height += 4;
  const cv::Rect roi = box & cv::Rect(0, 0, canvas.cols, canvas.rows);
  if (roi.empty()) return corners;
  const double c = std::cos(angle), s = std::sin(angle);
  // x' = R (x − (w−1)/2, y − (h−1)/2) + centre − roi origin
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  cv::Matx23d m(c, -s, centre.x - roi.x - (c * cx - s * cy), s, c, centre.y - roi.y - (s * cx + c * cy));
  cv::Mat patch, alpha;
  cv::warpAffine(scaled, patch, m, roi.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::warpAffine(cv::Mat(h, w, CV_8U, cv::Scalar(255)), alpha, m, roi.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  cv::Mat dst = canvas(roi);
  for (int y = 0; y < roi.height; ++y) {
    const cv::Vec3b* p = patch.ptr<cv::Vec3b>(y);
    const uchar* a = alpha.ptr<uchar>(y);
    cv::Vec3b* d = dst.ptr<cv::Vec3b>(y);
    for (int x = 0; x < roi.width; ++x) {
      if (!a[x]) continue;
      const int k = a[x];
      for (int ch = 0; ch < 3; ++ch) d[x][ch] = uchar((p[x][ch] * k + d[x][ch] * (255 - k) + 127) / 255);
    }
  }
  return corners;
}

// Darkens the canvas under `outline`, moved by `offset` and blurred by `softness` pixels: the
// soft shadow a sheet or an object throws on the table.
void dropShadow(cv::Mat& canvas, const std::vector<cv::Point2d>& outline, cv::Point2d offset, double softness, double strength) {
  if (strength <= 0) return;
  std::vector<cv::Point2d> moved;
  for (const auto& p : outline) moved.push_back(p + offset);
  std::vector<cv::Point2f> f(moved.begin(), moved.end());
  cv::Rect box = cv::boundingRect(f);
  const int pad = int(std::ceil(softness * 3)) + 2;
  box.x -= pad, box.y -= pad, box.width += 2 * pad, box.height += 2 * pad;
  const cv::Rect roi = box & cv::Rect(0, 0, canvas.cols, canvas.rows);
  if (roi.empty()) return;
  cv::Mat mask(roi.size(), CV_32F, cv::Scalar(0));
  std::vector<cv::Point2d> local;
  for (const auto& p : moved) local.push_back(p - cv::Point2d(roi.x, roi.y));
  fillPolygon(mask, local, cv::Scalar(1));
  if (softness > 0.3) cv::GaussianBlur(mask, mask, cv::Size(), softness);
  cv::Mat gain = 1 - strength * mask, dst = canvas(roi), f32;
  dst.convertTo(f32, CV_32FC3);
  cv::Mat gain3;
  cv::merge(std::vector<cv::Mat>{gain, gain, gain}, gain3);
  cv::multiply(f32, gain3, f32);
  f32.convertTo(dst, CV_8UC3);
}

// ---- grounds ---------------------------------------------------------------------------------

enum class Ground { kAny, kLight, kDark, kTextured, kPale };

// A low-frequency field in [−1, 1] of `size`: uneven light and stains on a plain surface.
cv::Mat lowFrequency(HeldOutRandom& rng, cv::Size size, int cells) {
  cv::Mat small(cells, cells, CV_32F);
  for (int y = 0; y < cells; ++y)
    for (int x = 0; x < cells; ++x) small.at<float>(y, x) = float(rng.uniform(-1, 1));
  cv::Mat big;
  cv::resize(small, big, size, 0, 0, cv::INTER_CUBIC);
  return big;
}

cv::Mat plainGround(HeldOutRandom& rng, cv::Size size, cv::Scalar colour) {
  cv::Mat g(size, CV_32FC3, colour);
  const cv::Mat field = lowFrequency(rng, size, 3 + rng.below(4)) * rng.uniform(3, 14);
  cv::Mat field3;
  cv::merge(std::vector<cv::Mat>{field, field, field}, field3);
  g += field3;
  cv::Mat grain(size, CV_32FC3);
  cv::RNG cvRng(rng.next());
  cvRng.fill(grain, cv::RNG::NORMAL, 0, rng.uniform(1, 5));
  g += grain;
  cv::Mat out;
  g.convertTo(out, CV_8UC3);
  return out;
}

cv::Mat patternGround(HeldOutRandom& rng, const HeldOutMaterial& m, cv::Size size, double q, const std::vector<std::string>& families) {
  std::vector<int> candidates;
  for (size_t i = 0; i < m.patterns.size(); ++i)
    if (families.empty() || std::find(families.begin(), families.end(), m.patternFamilies[i]) != families.end())
      candidates.push_back(int(i));
  if (candidates.empty())
    for (size_t i = 0; i < m.patterns.size(); ++i) candidates.push_back(int(i));
  const cv::Mat& tile = m.patterns[size_t(candidates[size_t(rng.below(int(candidates.size())))])];
  // A tile covers 50–350 mm of table: planks, tiles, weave at a believable size.
  const double tileMm = rng.logUniform(50, 350);
  const double k = std::max(16.0, tileMm * q) / tile.cols;
  cv::Mat scaled;
  cv::resize(tile, scaled, cv::Size(), k, k, k < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  if (rng.chance(0.5)) cv::rotate(scaled, scaled, cv::ROTATE_90_CLOCKWISE);
  cv::Mat tiled;
  cv::repeat(scaled, size.height / scaled.rows + 2, size.width / scaled.cols + 2, tiled);
  const int ox = rng.below(scaled.cols), oy = rng.below(scaled.rows);
  return tiled(cv::Rect(ox, oy, size.width, size.height)).clone();
}

cv::Mat photoGround(HeldOutRandom& rng, const HeldOutMaterial& m, cv::Size size) {
  for (int tries = 0; tries < 8; ++tries) {
    cv::Mat photo = readPhoto(m.photos[size_t(rng.below(int(m.photos.size())))], 2600);
    if (photo.empty()) continue;
    const double aspect = double(size.width) / size.height;
    const double part = rng.uniform(0.35, 1.0);
    int w = int(photo.cols * part), h = int(w / aspect);
    if (h > photo.rows) h = photo.rows, w = int(h * aspect);
    const int x = rng.below(photo.cols - w + 1), y = rng.below(photo.rows - h + 1);
    cv::Mat out;
    cv::resize(photo(cv::Rect(x, y, w, h)), out, size, 0, 0, cv::INTER_LINEAR);
    if (rng.chance(0.5)) cv::flip(out, out, 1);
    return out;
  }
  return plainGround(rng, size, grey(128));
}

double meanLuminance(const cv::Mat& bgr) {
  const cv::Scalar mean = cv::mean(bgr);
  return 0.114 * mean[0] + 0.587 * mean[1] + 0.299 * mean[2];
}

cv::Mat makeGround(HeldOutRandom& rng, const HeldOutMaterial& m, cv::Size size, double q, Ground style) {
  static const std::vector<std::string> kSurfaces = {"Wood", "Stone", "Fabric", "Animal", "Paper", ""};
  static const std::vector<std::string> kWood = {"Wood"};
  static const std::vector<std::string> kPaleFamilies = {"Paper", "Stone", "Wood", "Fabric"};
  cv::Mat g;
  switch (style) {
    case Ground::kAny: {
      const double r = rng.uniform();
      if (r < 0.4) g = patternGround(rng, m, size, q, kSurfaces);
      else if (r < 0.7) g = photoGround(rng, m, size);
      else g = plainGround(rng, size, jitter(rng, grey(rng.uniform(60, 200)), 40));
      break;
    }
    case Ground::kTextured:
      g = rng.chance(0.65) ? patternGround(rng, m, size, q, rng.chance(0.4) ? kWood : kSurfaces) : photoGround(rng, m, size);
      break;
    case Ground::kLight:
    case Ground::kPale: {
      const double r = rng.uniform();
      if (r < (style == Ground::kLight ? 0.45 : 0.35)) {
        g = plainGround(rng, size, jitter(rng, grey(rng.uniform(195, 238)), 10));
      } else {
        g = r < 0.7 ? patternGround(rng, m, size, q, kPaleFamilies) : photoGround(rng, m, size);
        // Keep the structure, lift the ground to a pale surface: out = 255 − (255 − in) · c.
        const double c = style == Ground::kLight ? rng.uniform(0.08, 0.3) : rng.uniform(0.25, 0.55);
        g.convertTo(g, CV_8UC3, c, 255 * (1 - c));
      }
      break;
    }
    case Ground::kDark: {
      const double r = rng.uniform();
      if (r < 0.4) g = patternGround(rng, m, size, q, kSurfaces);
      else if (r < 0.75) g = photoGround(rng, m, size);
      else g = plainGround(rng, size, jitter(rng, grey(rng.uniform(20, 60)), 12));
      const double target = rng.uniform(15, 65), mean = std::max(1.0, meanLuminance(g));
      if (mean > target) g.convertTo(g, CV_8UC3, target / mean);
      break;
    }
  }
  return g;
}

// ---- clutter ---------------------------------------------------------------------------------

enum class Thing { kLaptopClosed, kLaptopOpen, kTablet, kPhone, kBook, kFrame, kBoard, kKeyboard, kMousepad,
                   kMug, kPen, kNote, kCoins, kCable };
constexpr int kLookAlikes = 7;  // the first seven are rectangles that are not paper
constexpr int kThingCount = 14;

// A crop of a photograph for a screen or a picture frame.
cv::Mat photoCrop(HeldOutRandom& rng, const HeldOutMaterial& m, cv::Size size) {
  return photoGround(rng, m, cv::Size(std::max(4, size.width), std::max(4, size.height)));
}

// The footprint of a thing in millimetres.
cv::Size2d thingSize(HeldOutRandom& rng, Thing t) {
  switch (t) {
    case Thing::kLaptopClosed: return {rng.uniform(290, 360), rng.uniform(200, 245)};
    case Thing::kLaptopOpen: return {rng.uniform(290, 360), rng.uniform(200, 245)};
    case Thing::kTablet: return rng.chance(0.5) ? cv::Size2d(rng.uniform(240, 280), rng.uniform(170, 195)) : cv::Size2d(rng.uniform(170, 200), rng.uniform(120, 135));
    case Thing::kPhone: return {rng.uniform(68, 78), rng.uniform(140, 165)};
    case Thing::kBook: return {rng.uniform(125, 215), rng.uniform(190, 290)};
    case Thing::kFrame: return rng.chance(0.5) ? cv::Size2d(130, 180) : cv::Size2d(rng.uniform(180, 260), rng.uniform(230, 320));
    case Thing::kBoard: return {rng.uniform(250, 450), rng.uniform(200, 320)};
    case Thing::kKeyboard: return {rng.uniform(280, 440), rng.uniform(110, 140)};
    case Thing::kMousepad: return {rng.uniform(220, 300), rng.uniform(180, 250)};
    case Thing::kMug: { const double d = rng.uniform(75, 95); return {d, d}; }
    case Thing::kPen: return {rng.uniform(130, 150), rng.uniform(8, 11)};
    case Thing::kNote: { const double s = rng.chance(0.7) ? 76 : 51; return {s, s}; }
    case Thing::kCoins: return {rng.uniform(18, 27), 0};
    case Thing::kCable: return {rng.uniform(200, 500), rng.uniform(3, 5)};
  }
  return {100, 100};
}

// Draws `t` with footprint `mm` centred at `centre` (canvas pixels) turned by `angle`, and returns
// its outline for its shadow. Laptops, tablets and frames are drawn with the details that make
// them look like a page to a detector: pale slabs, white screens, white mats.
std::vector<cv::Point2d> drawThing(cv::Mat& canvas, HeldOutRandom& rng, const HeldOutMaterial& m, Thing t,
                                   cv::Point2d centre, cv::Size2d mm, double angle, double q) {
  const cv::Size2d px(mm.width * q, mm.height * q);
  const double c = std::cos(angle), s = std::sin(angle);
  auto at = [&](double lx, double ly) { return centre + cv::Point2d(lx * c - ly * s, lx * s + ly * c); };
  std::vector<cv::Point2d> outline = roundedRect(centre, px, 0, angle);
  switch (t) {
    case Thing::kLaptopClosed:
    case Thing::kLaptopOpen: {
      const double tones[] = {rng.uniform(185, 220), rng.uniform(90, 120), rng.uniform(30, 50)};
      const cv::Scalar body = jitter(rng, grey(tones[rng.chance(0.6) ? 0 : rng.below(3)]), 6);
      outline = roundedRect(centre, px, 9 * q, angle);
      fillPolygon(canvas, outline, body);
      fillPolygon(canvas, roundedRect(centre, px * 0.97, 8 * q, angle), body * 1.04);
      if (t == Thing::kLaptopClosed) {
        cv::circle(canvas, at(0, 0), int(std::max(1.0, 12 * q)), body * 0.93, -1, cv::LINE_AA);
      } else {
        // Keys in rows and a touchpad on the lower half; the screen is folded over the upper half.
        const double kw = px.width / 15.5;
        for (int row = 0; row < 5; ++row)
          for (int k = 0; k < 14; ++k)
            fillPolygon(canvas, roundedRect(at(-px.width / 2 + kw * (k + 1.2), -px.height * 0.05 + row * kw * 1.05), {kw * 0.85, kw * 0.85}, kw * 0.1, angle), grey(25));
        fillPolygon(canvas, roundedRect(at(0, px.height * 0.37), {px.width * 0.35, px.height * 0.2}, 3 * q, angle), body * 0.95);
        fillPolygon(canvas, roundedRect(at(0, -px.height * 0.32), {px.width * 0.95, px.height * 0.3}, 4 * q, angle), grey(15));
      }
      break;
    }
    case Thing::kTablet:
    case Thing::kPhone: {
      const double radius = (t == Thing::kTablet ? 10 : 9) * q;
      const cv::Scalar bezel = rng.chance(0.65) ? grey(rng.uniform(10, 35)) : grey(rng.uniform(200, 240));
      outline = roundedRect(centre, px, radius, angle);
      fillPolygon(canvas, outline, bezel);
      const double inset = (t == Thing::kTablet ? rng.uniform(6, 12) : 4) * q;
      const cv::Size2d screen(px.width - 2 * inset, px.height - 2 * inset * (t == Thing::kPhone ? 2.5 : 1));
      const double r = rng.uniform();
      if (r < 0.35) {
        fillPolygon(canvas, roundedRect(centre, screen, 2 * q, angle), grey(rng.uniform(5, 20)));
      } else if (r < 0.7) {
        // A white page on the screen: the look-alike the field report names.
        fillPolygon(canvas, roundedRect(centre, screen, 2 * q, angle), grey(rng.uniform(225, 250)));
        for (double y = -screen.height / 2 + 8 * q; y < screen.height / 2 - 6 * q; y += 5 * q)
          cv::line(canvas, at(-screen.width / 2 + 6 * q, y), at(screen.width / 2 * rng.uniform(0.3, 0.9), y), grey(110),
                   std::max(1, int(q * 0.6)), cv::LINE_AA);
      } else {
        (void)paste(canvas, photoCrop(rng, m, cv::Size(int(screen.width), int(screen.height))), centre, screen, angle);
      }
      break;
    }
    case Thing::kBook: {
      const cv::Scalar cover = rng.chance(0.5) ? jitter(rng, cv::Scalar(rng.uniform(30, 200), rng.uniform(30, 200), rng.uniform(30, 200)), 0)
                                               : grey(rng.uniform(200, 245));
      // The edges of the pages show on two sides.
      fillPolygon(canvas, roundedRect(at(3 * q, 3 * q), px, 2 * q, angle), cv::Scalar(215, 228, 235));
      outline = roundedRect(centre, px, 2 * q, angle);
      fillPolygon(canvas, outline, cover);
      fillPolygon(canvas, roundedRect(at(-px.width / 2 + 6 * q, 0), {10 * q, px.height}, 0, angle), cover * 0.7);
      cv::line(canvas, at(-px.width * 0.3, -px.height * 0.25), at(px.width * 0.35, -px.height * 0.25), cover * 0.35, std::max(1, int(6 * q)), cv::LINE_AA);
      cv::line(canvas, at(-px.width * 0.3, -px.height * 0.15), at(px.width * 0.2, -px.height * 0.15), cover * 0.35, std::max(1, int(3 * q)), cv::LINE_AA);
      break;
    }
    case Thing::kFrame: {
      const double border = rng.uniform(10, 28) * q;
      const double r = rng.uniform();
      const cv::Scalar wood = r < 0.35 ? grey(rng.uniform(10, 30)) : r < 0.6 ? grey(rng.uniform(225, 250))
                                                                             : cv::Scalar(rng.uniform(30, 80), rng.uniform(70, 120), rng.uniform(110, 170));
      fillPolygon(canvas, outline, wood);
      cv::Size2d inner(px.width - 2 * border, px.height - 2 * border);
      if (rng.chance(0.5)) {
        // A white mat around the picture: a white rectangle inside a rectangle.
        fillPolygon(canvas, roundedRect(centre, inner, 0, angle), grey(rng.uniform(230, 250)));
        const double mat = rng.uniform(12, 30) * q;
        inner = cv::Size2d(inner.width - 2 * mat, inner.height - 2 * mat);
      }
      if (inner.width > 4 && inner.height > 4)
        (void)paste(canvas, photoCrop(rng, m, cv::Size(int(inner.width), int(inner.height))), centre, inner, angle);
      break;
    }
    case Thing::kBoard: {
      const double r = rng.uniform();
      const cv::Scalar colour = r < 0.45 ? grey(rng.uniform(225, 250))            // a white board
                              : r < 0.75 ? cv::Scalar(90, 140, 175)                // cardboard
                                         : cv::Scalar(70, 110, 40);                // a cutting mat
      fillPolygon(canvas, outline, jitter(rng, colour, 12));
      if (r >= 0.75)
        for (double g = -px.width / 2; g < px.width / 2; g += 10 * q)
          cv::line(canvas, at(g, -px.height / 2), at(g, px.height / 2), cv::Scalar(120, 170, 90), 1, cv::LINE_AA);
      break;
    }
    case Thing::kKeyboard:
    case Thing::kMousepad: {
      const cv::Scalar body = grey(t == Thing::kKeyboard ? (rng.chance(0.5) ? rng.uniform(20, 40) : rng.uniform(190, 225)) : rng.uniform(15, 60));
      outline = roundedRect(centre, px, (t == Thing::kKeyboard ? 5 : 12) * q, angle);
      fillPolygon(canvas, outline, body);
      if (t == Thing::kKeyboard) {
        const double kw = px.height / 6.5;
        for (int row = 0; row < 5; ++row)
          for (double x = -px.width / 2 + kw; x < px.width / 2 - kw * 0.5; x += kw * 1.1)
            fillPolygon(canvas, roundedRect(at(x, -px.height / 2 + kw * (row + 1)), {kw * 0.9, kw * 0.9}, kw * 0.12, angle), body[0] > 128 ? grey(240) : grey(55));
      }
      break;
    }
    case Thing::kMug: {
      const cv::Scalar colour = jitter(rng, grey(rng.uniform(40, 240)), 50);
      const double r = px.width / 2;
      cv::line(canvas, at(r, 0), at(r * 1.45, 0), colour, std::max(1, int(10 * q)), cv::LINE_AA);
      cv::circle(canvas, centre, int(r), colour, -1, cv::LINE_AA);
      cv::circle(canvas, centre, int(r * 0.86), cv::Scalar(20, 40, 60), -1, cv::LINE_AA);
      outline.clear();
      for (int i = 0; i < 24; ++i) outline.push_back(centre + cv::Point2d(r * std::cos(i * M_PI / 12), r * std::sin(i * M_PI / 12)));
      break;
    }
    case Thing::kPen: {
      const cv::Scalar colour = jitter(rng, cv::Scalar(rng.uniform(0, 200), rng.uniform(0, 200), rng.uniform(0, 200)), 0);
      cv::line(canvas, at(-px.width / 2, 0), at(px.width / 2, 0), colour, std::max(1, int(px.height)), cv::LINE_AA);
      cv::line(canvas, at(px.width / 2, 0), at(px.width / 2 + 12 * q, 0), grey(200), std::max(1, int(px.height * 0.4)), cv::LINE_AA);
      break;
    }
    case Thing::kNote: {
      const cv::Scalar colours[] = {{90, 235, 250}, {180, 140, 255}, {140, 240, 170}, {240, 200, 120}};
      fillPolygon(canvas, outline, colours[rng.below(4)]);
      break;
    }
    case Thing::kCoins: {
      outline.clear();
      for (int i = 0, n = 1 + rng.below(4); i < n; ++i) {
        const cv::Point2d p = centre + cv::Point2d(rng.uniform(-30, 30) * q, rng.uniform(-30, 30) * q);
        const cv::Scalar metal = rng.chance(0.5) ? cv::Scalar(60, 150, 190) : grey(170);
        cv::circle(canvas, p, int(std::max(1.0, px.width / 2)), metal, -1, cv::LINE_AA);
        cv::circle(canvas, p, int(std::max(1.0, px.width / 2 * 0.8)), metal * 0.85, std::max(1, int(q)), cv::LINE_AA);
      }
      break;
    }
    case Thing::kCable: {
      std::vector<cv::Point> points;
      cv::Point2d p = centre, dir(c, s);
      for (int i = 0; i < 12; ++i) {
        points.emplace_back(p);
        const double turn = rng.uniform(-0.6, 0.6);
        dir = cv::Point2d(dir.x * std::cos(turn) - dir.y * std::sin(turn), dir.x * std::sin(turn) + dir.y * std::cos(turn));
        p += dir * (px.width / 12);
      }
      cv::polylines(canvas, points, false, rng.chance(0.5) ? grey(20) : grey(235), std::max(1, int(px.height)), cv::LINE_AA);
      outline.clear();
      break;
    }
  }
  return outline;
}

// ---- the photo -------------------------------------------------------------------------------

// Stripes of a blind across the photo (`bright`: bands of sun on a dim scene), or a hard shadow
// with one straight or broken edge; `gain` is multiplied by the light that reaches each pixel.
void hardLight(cv::Mat& gain, HeldOutRandom& rng, bool stripes) {
  const cv::Size size = gain.size();
  const double diag = std::hypot(size.width, size.height);
  cv::Mat light(size, CV_32F);
  if (stripes) {
    const bool bright = rng.chance(0.3);
    const double angle = rng.uniform(0, M_PI), period = diag * rng.uniform(0.04, 0.16), duty = rng.uniform(0.35, 0.65);
    const double soft = rng.uniform(0.5, 3.0), shade = bright ? rng.uniform(1.3, 1.8) : rng.uniform(0.35, 0.65);
    const double ca = std::cos(angle), sa = std::sin(angle), offset = rng.uniform(0, period);
    for (int y = 0; y < size.height; ++y) {
      float* row = light.ptr<float>(y);
      for (int x = 0; x < size.width; ++x) {
        const double u = std::fmod(x * ca + y * sa + offset + 4 * diag, period);
        // Distance into the band, in pixels; positive inside the shadow (or the sun).
        const double d = std::min(u, duty * period - u);
        const double t = std::clamp(0.5 + d / soft, 0.0, 1.0);
        row[x] = float(1 + (shade - 1) * t);
      }
    }
    if (bright) light *= rng.uniform(0.6, 0.8);
  } else {
    // A half-plane shadow whose edge is a broken line: a window frame, a wall, a person.
    light.setTo(1);
    const double shade = rng.uniform(0.35, 0.7);
    const double angle = rng.uniform(0, 2 * M_PI);
    const cv::Point2d mid(rng.uniform(0.25, 0.75) * size.width, rng.uniform(0.25, 0.75) * size.height);
    const cv::Point2d along(std::cos(angle), std::sin(angle)), across(-along.y, along.x);
    std::vector<cv::Point2d> poly;
    for (int i = -3; i <= 3; ++i) poly.push_back(mid + along * (i * diag / 3) + across * rng.uniform(-0.08, 0.08) * diag);
    poly.push_back(mid + along * diag + across * 2 * diag);
    poly.push_back(mid - along * diag + across * 2 * diag);
    fillPolygon(light, poly, cv::Scalar(shade));
    cv::GaussianBlur(light, light, cv::Size(), rng.uniform(0.7, 3.0));
  }
  gain = gain.mul(light);
}

// Hands holding the page flat: a palm outside the page's edge and fingers reaching over it.
void drawHand(cv::Mat& photo, HeldOutRandom& rng, const Quad& page, double pxPerMm) {
  const int edge = rng.below(4);
  const cv::Point2d a = page[size_t(edge)], b = page[size_t((edge + 1) % 4)];
  const cv::Point2d centroid = (page[0] + page[1] + page[2] + page[3]) * 0.25;
  const cv::Point2d onEdge = a + (b - a) * rng.uniform(0.15, 0.85);
  cv::Point2d along = b - a;
  along /= std::max(1e-6, cv::norm(along));
  cv::Point2d out(-along.y, along.x);
  if ((onEdge - centroid).dot(out) < 0) out = -out;
  const cv::Scalar skins[] = {{160, 185, 230}, {130, 160, 215}, {100, 135, 190}, {75, 105, 160}, {50, 70, 110}, {40, 55, 85}};
  const cv::Scalar skin = jitter(rng, skins[rng.below(6)], 10);
  const double fingerW = rng.uniform(15, 19) * pxPerMm;
  const cv::Point2d palm = onEdge + out * rng.uniform(55, 85) * pxPerMm;
  cv::ellipse(photo, palm, cv::Size(int(45 * pxPerMm), int(55 * pxPerMm)), std::atan2(out.y, out.x) * 180 / M_PI, 0, 360, skin, -1, cv::LINE_AA);
  const int fingers = 1 + rng.below(4);
  for (int f = 0; f < fingers; ++f) {
    const double spread = (f - (fingers - 1) / 2.0) * fingerW * 1.05;
    const cv::Point2d base = palm + along * spread - out * 30 * pxPerMm;
    const cv::Point2d tip = onEdge + along * spread - out * rng.uniform(4, 26) * pxPerMm;
    cv::line(photo, base, tip, skin * 0.88, int(fingerW + 2), cv::LINE_AA);
    cv::line(photo, base, tip, skin, int(fingerW), cv::LINE_AA);
    cv::ellipse(photo, tip - (tip - base) * (5 * pxPerMm / std::max(1.0, cv::norm(tip - base))),
                cv::Size(int(fingerW * 0.3), int(fingerW * 0.4)), std::atan2(out.y, out.x) * 180 / M_PI + 90, 0, 360,
                cv::Scalar(std::min(255.0, skin[0] * 1.15), std::min(255.0, skin[1] * 1.15), std::min(255.0, skin[2] * 1.1)), -1, cv::LINE_AA);
  }
}

// ---- the recipe of each class ----------------------------------------------------------------

struct Recipe {
  Ground ground = Ground::kAny;
  double minArea = 0.05, maxArea = 0.7;  // the page's share of the frame, drawn log-uniformly
  double fill = 0;                        // chance of a page filling the frame (55 % up to maxArea)
  int minThings = 0, maxThings = 2;
  double lookAlikeBeside = 0;             // chance of a non-paper rectangle touching the page
  double hands = 0.2;
  double stripes = 0, shadow = 0.08;
  double exposureLo = 0.9, exposureHi = 1.1;
  double noiseLo = 1.5, noiseHi = 4.5;
  int underLo = 0, underHi = 0;           // sheets under the page
  double shadowStrength = 0.25;           // the page's own soft shadow on the table
};

Recipe recipeOf(HeldOutClass c) {
  Recipe r;
  switch (c) {
    case HeldOutClass::kCluttered:
      r.minArea = 0.06, r.maxArea = 0.45, r.minThings = 4, r.maxThings = 9, r.lookAlikeBeside = 0.5, r.hands = 0.25;
      break;
    case HeldOutClass::kLightOnLight:
      r.ground = Ground::kLight, r.minArea = 0.03, r.maxArea = 0.7, r.fill = 0.1, r.maxThings = 2, r.hands = 0.15, r.shadowStrength = 0.08;
      break;
    case HeldOutClass::kStacked:
      r.minArea = 0.08, r.maxArea = 0.55, r.maxThings = 3, r.underLo = 1, r.underHi = 3, r.hands = 0.2;
      break;
    case HeldOutClass::kHardLight:
      r.ground = Ground::kPale, r.minArea = 0.08, r.maxArea = 0.8, r.fill = 0.2, r.maxThings = 2, r.stripes = 0.55, r.shadow = 0.55;
      break;
    case HeldOutClass::kTextured:
      r.ground = Ground::kTextured, r.minArea = 0.03, r.maxArea = 0.92, r.fill = 0.25, r.maxThings = 2;
      break;
    case HeldOutClass::kDark:
      r.ground = Ground::kDark, r.minArea = 0.05, r.maxArea = 0.92, r.fill = 0.25, r.maxThings = 2, r.exposureLo = 0.55, r.exposureHi = 1.0,
      r.noiseLo = 3, r.noiseHi = 9;
      break;
    case HeldOutClass::kReceiptsSmall:
      r.ground = Ground::kTextured, r.minArea = 0.03, r.maxArea = 0.3, r.maxThings = 3, r.hands = 0.3;
      break;
  }
  return r;
}

Paper pageFor(HeldOutClass c, HeldOutRandom& rng, const HeldOutMaterial& m) {
  if (c == HeldOutClass::kReceiptsSmall) {
    const double r = rng.uniform();
    return r < 0.62 ? receiptPaper(rng, m) : r < 0.88 ? cardPaper(rng, m) : notepadPaper(rng, m, true);
  }
  const double r = rng.uniform();
  const double receipt = (c == HeldOutClass::kTextured || c == HeldOutClass::kCluttered) ? 0.12 : 0.05;
  if (r < receipt) return receiptPaper(rng, m);
  if (r < receipt + 0.05) return cardPaper(rng, m);
  const double k = rng.uniform();
  if (k < 0.35) return documentPaper(rng, m);
  if (k < 0.58) return letterPaper(rng, m);
  if (k < 0.74) return formPaper(rng, m);
  if (k < 0.86) return chartPaper(rng, m);
  return notepadPaper(rng, m, false);
}

uint64_t mix(uint64_t seed, int cls, int index) {
  HeldOutRandom r(seed * 0x100000001B3ull ^ (uint64_t(cls) << 40) ^ uint64_t(index) * 0x9E3779B97F4A7C15ull);
  r.next();
  return r.next();
}

}  // namespace

const char* heldOutClassName(HeldOutClass c) {
  switch (c) {
    case HeldOutClass::kCluttered: return "cluttered";
    case HeldOutClass::kLightOnLight: return "light-on-light";
    case HeldOutClass::kStacked: return "stacked";
    case HeldOutClass::kHardLight: return "hard-light";
    case HeldOutClass::kTextured: return "textured";
    case HeldOutClass::kDark: return "dark";
    case HeldOutClass::kReceiptsSmall: return "receipts-small";
  }
  return "?";
}

Scene generateHeldOutScene(uint64_t seed, HeldOutClass cls, int index, int width, int height) {
  const HeldOutMaterial& m = heldOutMaterial();
  HeldOutRandom rng(mix(seed, int(cls), index));
  const Recipe recipe = recipeOf(cls);
  const cv::Size frame = rng.chance(0.5) ? cv::Size(height, width) : cv::Size(width, height);
  const double longer = std::max(frame.width, frame.height);
  // A page photographed to fill the frame is shot nearly square on and lined up with it.
  const bool filling = rng.chance(recipe.fill);
  double area = filling ? rng.uniform(0.55, recipe.maxArea) : rng.logUniform(recipe.minArea, recipe.maxArea);

  // The camera.
  const double f = longer * rng.uniform(0.75, 1.25);
  const cv::Matx33d K(f, 0, (frame.width - 1) / 2.0, 0, f, (frame.height - 1) / 2.0, 0, 0, 1);
  const double tiltDir = rng.uniform(0, 2 * M_PI), tilt = filling ? rng.uniform(0, 0.15) : rng.chance(0.75) ? rng.uniform(0, 0.35) : rng.uniform(0.35, 0.56);
  const cv::Matx33d R = rotation({0, 0, 1}, rng.normal(0, 0.08)) * rotation({std::cos(tiltDir), std::sin(tiltDir), 0}, tilt);
  const cv::Matx33d H0 = K * cv::Matx33d(R(0, 0), R(0, 1), 0, R(1, 0), R(1, 1), 0, R(2, 0), R(2, 1), 1);
  const cv::Matx33d H0inv = H0.inv();

  // The visible table and the canvas that covers it.
  std::vector<cv::Point2d> seen;
  for (cv::Point2d p : {cv::Point2d(-1, -1), cv::Point2d(frame.width, -1), cv::Point2d(frame.width, frame.height), cv::Point2d(-1, frame.height)})
    seen.push_back(apply(H0inv, p));
  double x0 = seen[0].x, x1 = x0, y0 = seen[0].y, y1 = y0;
  for (const auto& p : seen) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  const double k = std::min(kOversampling * f, kMaxCanvasSide / std::max(x1 - x0, y1 - y0));
  Canvas canvas;
  const cv::Size canvasSize(int(std::ceil((x1 - x0) * k)) + 2, int(std::ceil((y1 - y0) * k)) + 2);
  canvas.toPhoto = H0 * cv::Matx33d(1 / k, 0, x0, 0, 1 / k, y0, 0, 0, 1);
  const cv::Matx33d toCanvas = canvas.toPhoto.inv();

  // The page: its kind, share of the frame, angle on the table and place.
  Paper page = pageFor(cls, rng, m);
  // A large page is held with its long side along the frame's; a small one lies any way round.
  const bool turn = area > 0.3 ? (page.mm.width > page.mm.height) != (frame.width > frame.height) : rng.chance(0.3);
  if (turn && page.kind != "receipt") {
    cv::rotate(page.image, page.image, cv::ROTATE_90_CLOCKWISE);
    std::swap(page.mm.width, page.mm.height);
  }
  const double photoArea = double(frame.width) * frame.height;
  double q = 0, angle = 0;
  cv::Point2d pageCentre;
  Quad pageCanvas{}, pagePhoto{};
  bool placed = false;
  for (int attempt = 0; attempt < 120 && !placed; ++attempt) {
    if (attempt && attempt % 12 == 0) area *= 0.85;
    angle = (page.kind == "receipt" && !filling ? rng.uniform(-M_PI, M_PI) : rng.normal(0, filling ? 0.03 : 0.25)) +
            (rng.chance(0.1) ? M_PI : 0);
    const double spread = std::clamp(1.0 - std::sqrt(area), 0.05, 0.8);
    const cv::Point2d centrePhoto(frame.width * (0.5 + rng.uniform(-0.5, 0.5) * spread), frame.height * (0.5 + rng.uniform(-0.5, 0.5) * spread));
    pageCentre = apply(toCanvas, centrePhoto);
    double lo = 1e-4, hi = 1e3;
    for (int i = 0; i < 50; ++i) {
      const double mid = std::sqrt(lo * hi);
      const Quad qd = applyQuad(canvas.toPhoto, rectQuad(pageCentre, page.mm * mid, angle));
      (quadArea(qd) < area * photoArea ? lo : hi) = mid;
    }
    q = lo;
    pageCanvas = rectQuad(pageCentre, page.mm * q, angle);
    pagePhoto = applyQuad(canvas.toPhoto, pageCanvas);
    placed = insideFrame(pagePhoto, frame, 3 + 0.004 * longer) && q * std::max(page.mm.width, page.mm.height) < 3 * kMaxCanvasSide;
  }
  canvas.q = q;

  // The table, its clutter, the sheets under the page, the page.
  canvas.image = makeGround(rng, m, canvasSize, q, recipe.ground);
  const cv::Point2d light(rng.uniform(-1, 1), rng.uniform(-1, 1));
  const int things = recipe.minThings + rng.below(recipe.maxThings - recipe.minThings + 1);
  const cv::Point2d pageAxis(std::cos(angle), std::sin(angle)), pageAcross(-pageAxis.y, pageAxis.x);
  for (int i = 0; i < things + (rng.chance(recipe.lookAlikeBeside) ? 1 : 0); ++i) {
    const bool beside = i == things;
    const Thing t = Thing(beside || i == 0 ? rng.below(kLookAlikes) : rng.below(kThingCount));
    if (recipe.ground == Ground::kLight && (t == Thing::kLaptopOpen || t == Thing::kMousepad)) continue;
    const cv::Size2d mm = thingSize(rng, t);
    double thingAngle = angle + rng.normal(0, beside ? 0.05 : 0.4);
    cv::Point2d centre;
    if (beside) {
      // Touching one side of the page, or a few millimetres away.
      const bool side = rng.chance(0.5);
      const double gap = rng.uniform(0, 25) * q;
      const double reach = side ? (page.mm.width * q + mm.width * q) / 2 + gap : (page.mm.height * q + mm.height * q) / 2 + gap;
      centre = pageCentre + (side ? pageAxis : pageAcross) * reach * (rng.chance(0.5) ? 1 : -1) +
               (side ? pageAcross : pageAxis) * rng.uniform(-0.3, 0.3) * page.mm.height * q;
    } else {
      bool found = false;
      for (int tries = 0; tries < 15 && !found; ++tries) {
        centre = apply(toCanvas, {rng.uniform(-0.1, 1.1) * frame.width, rng.uniform(-0.1, 1.1) * frame.height});
        found = cv::pointPolygonTest(std::vector<cv::Point2f>(pageCanvas.begin(), pageCanvas.end()), cv::Point2f(centre), true) < -0.25 * std::max(mm.width, mm.height) * q;
      }
      if (!found) continue;
    }
    const std::vector<cv::Point2d> outline = drawThing(canvas.image, rng, m, t, centre, mm, thingAngle, q);
    if (!outline.empty()) dropShadow(canvas.image, outline, light * 3 * q, 4 * q, 0.25);
  }

  Scene scene;
  const int under = recipe.underLo + rng.below(recipe.underHi - recipe.underLo + 1);
  std::vector<Quad> underCanvas;
  for (int i = 0; i < under; ++i) {
    Paper sheet = rng.chance(0.5) ? letterPaper(rng, m) : rng.chance(0.5) ? documentPaper(rng, m) : formPaper(rng, m);
    const bool toEdge = i == 0 && rng.chance(0.3);
    cv::Point2d centre;
    if (toEdge) {
      // A sheet cut by the frame's edge, beside the page rather than under it.
      const int side = rng.below(4);
      const cv::Point2d edgePoint = side == 0 ? cv::Point2d(0, frame.height * rng.uniform(0.2, 0.8)) : side == 1 ? cv::Point2d(frame.width - 1, frame.height * rng.uniform(0.2, 0.8))
                                  : side == 2 ? cv::Point2d(frame.width * rng.uniform(0.2, 0.8), 0) : cv::Point2d(frame.width * rng.uniform(0.2, 0.8), frame.height - 1);
      centre = apply(toCanvas, edgePoint);
    } else {
      const double smaller = std::min(page.mm.width, page.mm.height) * q;
      const double bigger = std::max(sheet.mm.width, sheet.mm.height) * q;
      centre = pageCentre + cv::Point2d(rng.uniform(-1, 1), rng.uniform(-1, 1)) * std::max(smaller * 0.4, bigger * 0.25);
    }
    const double sheetAngle = angle + rng.normal(0, 0.3);
    dropShadow(canvas.image, asVector(rectQuad(centre, sheet.mm * q, sheetAngle)), light * 1.5 * q, 2 * q, 0.2);
    underCanvas.push_back(paste(canvas.image, sheet.image, centre, sheet.mm * q, sheetAngle));
  }
  dropShadow(canvas.image, asVector(pageCanvas), light * rng.uniform(0.5, 2.5) * q, rng.uniform(0.8, 4) * q,
             recipe.shadowStrength * rng.uniform(0.3, 1.2));
  (void)paste(canvas.image, page.image, pageCentre, page.mm * q, angle);
  if (cls == HeldOutClass::kCluttered && rng.chance(0.15)) {
    // A pen lying across the page.
    const Thing pen = Thing::kPen;
    (void)drawThing(canvas.image, rng, m, pen, pageCentre + pageAxis * rng.uniform(-0.3, 0.3) * page.mm.width * q, thingSize(rng, pen), rng.uniform(0, M_PI), q);
  }

  // The photo.
  cv::Mat photo;
  cv::warpPerspective(canvas.image, photo, canvas.toPhoto, frame, cv::INTER_LINEAR, cv::BORDER_REFLECT);
  canvas.image.release();
  const double pxPerMm = std::sqrt(quadArea(pagePhoto) / (page.mm.width * page.mm.height));
  if (rng.chance(recipe.hands)) {
    drawHand(photo, rng, pagePhoto, pxPerMm);
    if (rng.chance(0.3)) drawHand(photo, rng, pagePhoto, pxPerMm);
  }
  cv::Mat gain(frame, CV_32F);
  {
    // Exposure, a gradient across the frame and a vignette.
    const double exposure = rng.uniform(recipe.exposureLo, recipe.exposureHi);
    const double gx = rng.uniform(-0.25, 0.25), gy = rng.uniform(-0.25, 0.25), vignette = rng.uniform(0, 0.35);
    for (int y = 0; y < frame.height; ++y) {
      float* row = gain.ptr<float>(y);
      const double v = (y - frame.height / 2.0) / frame.height;
      for (int x = 0; x < frame.width; ++x) {
        const double u = (x - frame.width / 2.0) / frame.width;
        row[x] = float(exposure * (1 + gx * u + gy * v) * (1 - vignette * (u * u + v * v)));
      }
    }
  }
  if (rng.chance(recipe.stripes)) hardLight(gain, rng, true);
  if (rng.chance(recipe.shadow)) hardLight(gain, rng, false);
  cv::Mat f32, gain3;
  photo.convertTo(f32, CV_32FC3);
  cv::merge(std::vector<cv::Mat>{gain, gain, gain}, gain3);
  cv::multiply(f32, gain3, f32);
  // White balance: warm lamps to cool daylight.
  const double warmth = rng.uniform(-0.08, 0.12);
  cv::multiply(f32, cv::Scalar(1 - warmth, 1, 1 + warmth * 0.8), f32);
  const double blur = rng.chance(0.12) ? rng.uniform(1.4, 2.6) : rng.uniform(0, 1.3);
  if (blur > 0.3) cv::GaussianBlur(f32, f32, cv::Size(), blur);
  if (rng.chance(0.1)) {
    // A shaken hand: a short straight motion blur.
    const int length = 3 + rng.below(7);
    cv::Mat kernel(length, length, CV_32F, cv::Scalar(0));
    const double a = rng.uniform(0, M_PI);
    cv::line(kernel, cv::Point2d((length - 1) / 2.0 * (1 - std::cos(a)), (length - 1) / 2.0 * (1 - std::sin(a))),
             cv::Point2d((length - 1) / 2.0 * (1 + std::cos(a)), (length - 1) / 2.0 * (1 + std::sin(a))), cv::Scalar(1));
    kernel /= std::max(1.0, cv::sum(kernel)[0]);
    cv::filter2D(f32, f32, -1, kernel);
  }
  cv::Mat noise(frame, CV_32FC3);
  cv::RNG cvRng(rng.next());
  cvRng.fill(noise, cv::RNG::NORMAL, 0, rng.uniform(recipe.noiseLo, recipe.noiseHi));
  f32 += noise;
  f32.convertTo(scene.upright, CV_8UC3);

  // The truth, first corner nearest the photo's top left; a quarter turn swaps the page's sides.
  int first = 0;
  for (int i = 1; i < 4; ++i)
    if (pagePhoto[size_t(i)].x + pagePhoto[size_t(i)].y < pagePhoto[size_t(first)].x + pagePhoto[size_t(first)].y) first = i;
  for (int i = 0; i < 4; ++i) scene.corners[size_t(i)] = pagePhoto[size_t((first + i) % 4)];
  scene.pageSize = first % 2 ? cv::Size2d(page.mm.height, page.mm.width) : page.mm;
  scene.pageKind = page.kind;
  for (const Quad& u : underCanvas) scene.under.push_back(applyQuad(canvas.toPhoto, u));
  const double o = rng.uniform();
  scene.orientation = o < 0.7 ? 0 : o < 0.85 ? 3 : o < 0.95 ? 1 : 2;
  scene.jpegQuality = 60 + rng.below(36);
  if (!placed) std::fprintf(stderr, "held-out scene %s %d: page placed partly outside the frame\n", heldOutClassName(cls), index);
  return scene;
}
