// bench/detection/HeldOutPages.cpp — see HeldOutPages.h. Every paper is drawn with cairo in
// millimetres (the context is scaled by the paper's pixels per millimetre) and text is set by
// pango at absolute sizes in millimetres, so a receipt's 3 mm type is 3 mm on any sheet.
#include "bench/detection/HeldOutPages.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Pixels per millimetre of drawn papers: about 90 dpi, the same as the rendered PDF pages.
constexpr double kPxPerMm = 3.54;

// Channels run from 0 to 1 in r, g, b order, as cairo takes them; documentPaper has to reverse
// them for OpenCV's BGR images.
struct Colour {
  double r, g, b;
};

// `darkness` 1 gives a near-black grey of 0.08 to 0.16. A lower value lifts it: 0.45 adds 0.55 ×
// 0.6 = 0.33, so faded print lands between 0.41 and 0.49. Blue is never below the other two
// channels.
Colour ink(HeldOutRandom& rng, double darkness = 1.0) {
  const double v = 0.08 + (1 - darkness) * 0.6 + rng.uniform(0, 0.08);
  return {v, v, v + rng.uniform(0, 0.05)};
}

// Off-white paper: most sheets are a little warm or a little blue, never pure white.
Colour paperWhite(HeldOutRandom& rng) {
  const double v = rng.uniform(0.9, 0.99);
  // The braced list is evaluated left to right, so the two draws keep a fixed order for a given
  // seed. Red can reach 1.005, which cairo clamps to 1.
  return {v + rng.uniform(-0.01, 0.015), v, v + rng.uniform(-0.03, 0.01)};
}

// Owns one cairo surface and its context. The drawing calls take millimetres from the top left
// corner and paint over what is already there, so backgrounds must come first; finish() then
// copies the pixels out into a Paper.
class PaperCanvas {
 public:
  PaperCanvas(double wmm, double hmm, Colour paper) : wmm_(wmm), hmm_(hmm) {
    // Pixel counts are whole, so the scale set below is recomputed from them: 210 mm gives 743.4,
    // hence 743 pixels and 743 / 210 = 3.538 per mm. The sheet then ends exactly at the last
    // pixel, with no unpainted strip.
    w_ = std::max(2, int(std::lround(wmm * kPxPerMm)));
    h_ = std::max(2, int(std::lround(hmm * kPxPerMm)));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w_, h_);
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, double(w_) / wmm, double(h_) / hmm);
    cairo_set_source_rgb(cr_, paper.r, paper.g, paper.b);
    cairo_paint(cr_);
  }
  ~PaperCanvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // A copy would hold the same two cairo handles and the destructors would release them twice.
  PaperCanvas(const PaperCanvas&) = delete;
  PaperCanvas& operator=(const PaperCanvas&) = delete;

  // For paths the helpers don't cover. The millimetre scale still applies, and colour and line
  // width persist in the context, so a later rect(), line() or text() replaces the colour set
  // here.
  cairo_t* cr() { return cr_; }

  // Sets `text` in a box `width` wide at (x, y), all in millimetres; returns the height used.
  double text(const std::string& text, double x, double y, double width, const std::string& family, double sizeMm,
              Colour c, bool bold = false, PangoAlignment align = PANGO_ALIGN_LEFT) {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting would round glyph shapes and advances to the pixel grid. Without it, line breaks and
    // heights follow the size in millimetres.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout does not notice changes made directly to its context; this call makes it drop
    // what it has cached and use the new font options.
    pango_layout_context_changed(layout);
    PangoFontDescription* font = pango_font_description_from_string(family.c_str());
    // An absolute size is in user units rather than points, and one user unit here is a
    // millimetre, so no dpi enters: 3 mm becomes 3 × PANGO_SCALE.
    pango_font_description_set_absolute_size(font, sizeMm * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    // Lines break only between words, so a single word wider than the box sticks out of it.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, align);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    int pw = 0, ph = 0;
    pango_layout_get_size(layout, &pw, &ph);
    g_object_unref(layout);
    // The logical height of all wrapped lines, converted back to millimetres. Callers add it to
    // their y to place the next block.
    return double(ph) / PANGO_SCALE;
  }
  void rect(double x, double y, double w, double h, Colour c, double line) {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_rectangle(cr_, x, y, w, h);
    // A positive `line` strokes the outline, centred on the edge so that half its width falls
    // outside the box; zero fills the rectangle instead.
    if (line > 0) {
      cairo_set_line_width(cr_, line);
      cairo_stroke(cr_);
    } else {
      cairo_fill(cr_);
    }
  }
  void line(double x1, double y1, double x2, double y2, Colour c, double width) {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, x1, y1);
    cairo_line_to(cr_, x2, y2);
    cairo_stroke(cr_);
  }
  Paper finish(const std::string& kind) {
    // Cairo may still hold pending drawing; it must be flushed before the pixels are read
    // directly.
    cairo_surface_flush(surface_);
    // Only a header over cairo's own memory, with cairo's stride because rows may be padded. RGB24
    // is a 32-bit pixel whose bytes lie as B, G, R, unused on a little-endian machine.
    cv::Mat bgra(h_, w_, CV_8UC4, cairo_image_surface_get_data(surface_), cairo_image_surface_get_stride(surface_));
    Paper p;
    // The conversion allocates its own image, so the Paper stays valid after the canvas frees its
    // surface.
    cv::cvtColor(bgra, p.image, cv::COLOR_BGRA2BGR);
    p.mm = cv::Size2d(wmm_, hmm_);
    p.kind = kind;
    return p;
  }

 private:
  double wmm_, hmm_;
  int w_ = 0, h_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Returns a reference into `names`, which must outlive its use and must not be empty: below(0)
// yields 0, and element 0 is then read.
const std::string& pickName(HeldOutRandom& rng, const std::vector<std::string>& names) {
  return names[size_t(rng.below(int(names.size())))];
}

// `count` consecutive words of the corpus from a random place: real sentences, not word salad.
std::string passage(HeldOutRandom& rng, const HeldOutMaterial& m, int count) {
  const int n = int(m.words.size());
  // When the corpus is not longer than `count`, the start is 0 and the loop stops at its end: 100
  // words asked for 120 give all 100.
  int start = rng.below(std::max(1, n - count));
  std::string out;
  for (int i = 0; i < count && start + i < n; ++i) {
    if (i) out += ' ';
    out += m.words[size_t(start + i)];
  }
  return out;
}

// Strips everything but letters before measuring, so "don't" counts as four and becomes "DONT".
// After 20 words that are too short it falls back to a fixed one, which bounds the search.
std::string upperWord(HeldOutRandom& rng, const HeldOutMaterial& m, size_t minLength = 3) {
  for (int tries = 0; tries < 20; ++tries) {
    std::string w = m.words[size_t(rng.below(int(m.words.size())))];
    // The cast matters: isalpha and toupper are undefined for negative values, which plain char
    // can give for bytes of accented letters.
    w.erase(std::remove_if(w.begin(), w.end(), [](char ch) { return !std::isalpha(static_cast<unsigned char>(ch)); }),
            w.end());
    if (w.size() >= minLength) {
      for (auto& ch : w) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      return w;
    }
  }
  return "ITEM";
}

cv::Size2d officeSize(HeldOutRandom& rng) {
  // A4 most often, then US Letter and A5.
  const double r = rng.uniform();
  // The thresholds are cumulative: 60 % A4, 25 % Letter and the remaining 15 % A5.
  if (r < 0.6) return {210, 297};
  if (r < 0.85) return {215.9, 279.4};
  return {148, 210};
}

Colour accent(HeldOutRandom& rng) {
  const Colour palette[] = {{0.1, 0.25, 0.55}, {0.6, 0.1, 0.1}, {0.1, 0.45, 0.25}, {0.35, 0.35, 0.35},
                            {0.85, 0.45, 0.1}, {0.4, 0.2, 0.5}};
  // The bound must match the number of palette entries.
  return palette[rng.below(6)];
}

}  // namespace

// The state moves by a fixed odd step and wraps modulo 2^64, so it passes through every value
// before repeating and any seed works, zero included. The lines below only scramble the output and
// leave the state alone.
uint64_t HeldOutRandom::next() {
  // splitmix64
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double HeldOutRandom::uniform(double lo, double hi) {
  // The top 53 bits, as many as a double holds exactly, divided by 2^53: the fraction can be 0 but
  // never 1.
  return lo + (hi - lo) * (double(next() >> 11) * (1.0 / 9007199254740992.0));
}

// Equal ratios are equally likely, so small values are not crowded out: between 70 and 650 half
// the draws fall below √(70 × 650) ≈ 213, not below 360.
double HeldOutRandom::logUniform(double lo, double hi) {
  return std::exp(uniform(std::log(lo), std::log(hi)));
}

int HeldOutRandom::below(int n) {
  // For n ≤ 1 no number is drawn, so the sequence does not advance. The modulo's bias is
  // negligible for the small ranges used here.
  return n <= 1 ? 0 : int(next() % uint64_t(n));
}

double HeldOutRandom::normal(double mean, double sd) {
  // Box–Muller from two uniforms. The floor keeps the logarithm finite when the first is 0 and
  // limits the result to about 7.4 standard deviations.
  const double u1 = std::max(1e-12, uniform()), u2 = uniform();
  return mean + sd * std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
}

Paper documentPaper(HeldOutRandom& rng, const HeldOutMaterial& m) {
  // The page is shared material, so it is only read; the tinted picture goes into a new image. The
  // list must not be empty.
  const cv::Mat& page = m.documentPages[size_t(rng.below(int(m.documentPages.size())))];
  Paper p;
  // pdftoppm paints pure white: tint it to paper.
  const Colour paper = paperWhite(rng);
  cv::Mat f;
  page.convertTo(f, CV_32FC3, 1 / 255.0);
  // Multiplying tints the white and leaves black print black: at 0.95 a 255 becomes 242 and a 0
  // stays 0. The factors are in b, g, r order to match the image.
  cv::multiply(f, cv::Scalar(paper.b, paper.g, paper.r), f);
  f.convertTo(p.image, CV_8UC3, 255);
  // Undoes the 90 dpi rendering: 744 pixels × 25.4 / 90 is 210 mm, the width of A4.
  p.mm = cv::Size2d(page.cols * 25.4 / 90, page.rows * 25.4 / 90);
  p.kind = "document";
  return p;
}

// Works down the sheet with `y` as the top of the next block; each part adds the height that
// text() returns.
Paper letterPaper(HeldOutRandom& rng, const HeldOutMaterial& m) {
  const cv::Size2d size = officeSize(rng);
  PaperCanvas c(size.width, size.height, paperWhite(rng));
  const double margin = rng.uniform(15, 28);
  const double width = size.width - 2 * margin;
  const std::string body = rng.chance(0.5) ? pickName(rng, m.serifFonts) : pickName(rng, m.sansFonts);
  const double bodySize = rng.uniform(2.6, 3.6);
  double y = rng.uniform(12, 25);
  if (rng.chance(0.5)) {
    // A letterhead: a coloured band or a name in the accent colour.
    const Colour a = accent(rng);
    if (rng.chance(0.5)) c.rect(0, 0, size.width, rng.uniform(8, 20), a, 0);
    y += c.text(upperWord(rng, m, 4) + " " + upperWord(rng, m, 4), margin, y + 4, width, pickName(rng, m.sansFonts),
                rng.uniform(4, 7), a, true);
    y += 6;
  }
  y += c.text(passage(rng, m, 2 + rng.below(6)), margin, y, width, body, bodySize * rng.uniform(1.3, 2.0), ink(rng), true);
  y += 5;
  const Colour text = ink(rng, rng.uniform(0.7, 1.0));
  // Tested before a paragraph of 30 to 119 words is set, not after, so the last one can run into
  // the bottom margin. The spacing added each time guarantees that the loop ends.
  while (y < size.height - margin - 10) {
    y += c.text(passage(rng, m, 30 + rng.below(90)), margin, y, width, body, bodySize, text) + bodySize * 0.8;
    if (rng.chance(0.08)) break;  // a short letter leaves the rest of the sheet empty
  }
  if (rng.chance(0.4)) {
    // A signature: a loose stroke in blue ink.
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, 0.1, 0.15, 0.5);
    cairo_set_line_width(cr, 0.5);
    // Kept 15 mm above the lower edge when the text runs far down.
    double x = margin, sy = std::min(y + 10, size.height - 15);
    cairo_move_to(cr, x, sy);
    // Each curve starts where the last one ended and moves 7 to 11 mm right, so the eight make one
    // stroke 56 to 88 mm long.
    for (int i = 0; i < 8; ++i) cairo_rel_curve_to(cr, 3, -6, 6, 6, 7 + rng.uniform(0, 4), rng.uniform(-2, 2));
    cairo_stroke(cr);
  }
  return c.finish("letter");
}

Paper formPaper(HeldOutRandom& rng, const HeldOutMaterial& m) {
  const cv::Size2d size = officeSize(rng);
  PaperCanvas c(size.width, size.height, paperWhite(rng));
  const double margin = rng.uniform(10, 20), width = size.width - 2 * margin;
  const std::string font = pickName(rng, m.sansFonts);
  const Colour line = rng.chance(0.6) ? ink(rng) : accent(rng);
  double y = margin;
  y += c.text(upperWord(rng, m, 5) + " " + upperWord(rng, m, 4), margin, y, width, font, rng.uniform(4, 6), ink(rng), true) + 4;
  if (rng.chance(0.6)) c.rect(margin - 3, margin - 3, width + 6, size.height - 2 * margin + 6, line, 0.5);  // a frame
  // Rows of labelled boxes.
  const int rows = 3 + rng.below(5);
  // No row starts below 55 % of the height (163 mm on A4), which keeps room for the table.
  for (int r = 0; r < rows && y < size.height * 0.55; ++r) {
    const int cols = 1 + rng.below(3);
    const double boxW = width / cols, boxH = rng.uniform(9, 15);
    for (int k = 0; k < cols; ++k) {
      // Boxes are 2 mm narrower than their column, the same gap as between rows, so neighbours
      // show as separate rectangles.
      c.rect(margin + k * boxW, y, boxW - 2, boxH, line, 0.35);
      c.text(passage(rng, m, 1 + rng.below(3)), margin + k * boxW + 1.5, y + 1, boxW - 4, font, 2.2, ink(rng));
      if (rng.chance(0.5)) c.text(passage(rng, m, 2 + rng.below(3)), margin + k * boxW + 3, y + boxH * 0.5, boxW - 6,
                                  "DejaVu Sans Mono", 2.8, {0.1, 0.15, 0.45});
    }
    y += boxH + 2;
  }
  // A table.
  y += 4;
  const int tableCols = 3 + rng.below(4), tableRows = 5 + rng.below(12);
  const double rowH = rng.uniform(5.5, 8);
  // Kept because the vertical rules are drawn last, when `y` tells how many rows really fitted.
  const double tableTop = y;
  if (rng.chance(0.5)) c.rect(margin, y, width, rowH, {0.85, 0.87, 0.9}, 0);
  // Row 0 is the bold header, hence `<=`. Each pass rules the top of its row; the line after the
  // loop closes the table.
  for (int r = 0; r <= tableRows && y + rowH < size.height - margin; ++r) {
    for (int k = 0; k < tableCols; ++k)
      c.text(r == 0 ? upperWord(rng, m) : passage(rng, m, 1 + rng.below(2)), margin + k * width / tableCols + 1, y + 1,
             width / tableCols - 2, font, 2.3, ink(rng), r == 0);
    c.line(margin, y, margin + width, y, line, 0.3);
    y += rowH;
  }
  c.line(margin, y, margin + width, y, line, 0.3);
  // One more rule than columns, to close both sides.
  for (int k = 0; k <= tableCols; ++k) c.line(margin + k * width / tableCols, tableTop, margin + k * width / tableCols, y, line, 0.3);
  // Tick boxes.
  y += 6;
  // Fills whatever height the table left, which may be none.
  while (y < size.height - margin - 8) {
    c.rect(margin, y, 4, 4, line, 0.35);
    c.text(passage(rng, m, 4 + rng.below(8)), margin + 7, y, width - 7, font, 2.6, ink(rng));
    y += 7;
  }
  return c.finish("form");
}

Paper chartPaper(HeldOutRandom& rng, const HeldOutMaterial& m) {
  cv::Size2d size = officeSize(rng);
  if (rng.chance(0.5)) std::swap(size.width, size.height);
  PaperCanvas c(size.width, size.height, paperWhite(rng));
  const double margin = rng.uniform(15, 25), width = size.width - 2 * margin;
  const std::string font = pickName(rng, m.sansFonts);
  double y = margin;
  y += c.text(passage(rng, m, 3 + rng.below(5)), margin, y, width, font, rng.uniform(4, 6), ink(rng), true) + 5;
  const double chartH = (size.height - y - margin) * rng.uniform(0.5, 0.8);
  // The axes meet at (x0, y0). y grows downwards, so bars and points subtract their height from
  // y0. The 12 mm on the left and the 14 taken from the width end the chart 2 mm inside the right
  // margin.
  const double x0 = margin + 12, y0 = y + chartH, chartW = width - 14;
  const Colour axis = ink(rng);
  c.line(x0, y, x0, y0, axis, 0.4);
  c.line(x0, y0, x0 + chartW, y0, axis, 0.4);
  for (int g = 1; g <= 4; ++g) c.line(x0, y0 - chartH * g / 5, x0 + chartW, y0 - chartH * g / 5, {0.8, 0.8, 0.8}, 0.2);
  const int bars = 4 + rng.below(10);
  const Colour a = accent(rng), b = accent(rng);
  cairo_t* cr = c.cr();
  if (rng.chance(0.6)) {
    for (int i = 0; i < bars; ++i) {
      const double h = chartH * rng.uniform(0.1, 0.95), bw = chartW / bars;
      // A bar takes the middle 70 % of its slot, leaving 15 % free on each side.
      c.rect(x0 + i * bw + bw * 0.15, y0 - h, bw * 0.7, h, i % 2 ? a : b, 0);
    }
  } else {
    for (int series = 0; series < 2; ++series) {
      cairo_set_source_rgb(cr, series ? a.r : b.r, series ? a.g : b.g, series ? a.b : b.b);
      cairo_set_line_width(cr, 0.7);
      for (int i = 0; i < bars; ++i) {
        // Points sit at the middle of their slots: four of them fall at 1/8, 3/8, 5/8 and 7/8 of
        // the width.
        const double px = x0 + chartW * (i + 0.5) / bars, py = y0 - chartH * rng.uniform(0.2, 0.9);
        if (i == 0) cairo_move_to(cr, px, py);
        else cairo_line_to(cr, px, py);
      }
      cairo_stroke(cr);
    }
  }
  y = y0 + 6;
  while (y < size.height - margin - 6) y += c.text(passage(rng, m, 20 + rng.below(40)), margin, y, width, font, 2.6, ink(rng)) + 2;
  return c.finish("chart");
}

Paper notepadPaper(HeldOutRandom& rng, const HeldOutMaterial& m, bool small) {
  (void)m;
  const cv::Size2d size = small ? cv::Size2d(74, 105) : (rng.chance(0.5) ? cv::Size2d(210, 297) : cv::Size2d(148, 210));
  const bool yellow = rng.chance(0.4);
  const Colour paper = yellow ? Colour{0.98, 0.95, rng.uniform(0.6, 0.75)} : paperWhite(rng);
  PaperCanvas c(size.width, size.height, paper);
  const double pitch = rng.uniform(6, 9), top = rng.uniform(15, 30);
  const Colour rule = {0.55, 0.7, 0.9};
  for (double y = top; y < size.height - 5; y += pitch) c.line(0, y, size.width, y, rule, 0.25);
  if (rng.chance(0.7)) c.line(size.width * 0.12, 0, size.width * 0.12, size.height, {0.9, 0.4, 0.4}, 0.3);
  // Handwriting-like strokes on some of the lines.
  cairo_t* cr = c.cr();
  const Colour pen = rng.chance(0.5) ? Colour{0.1, 0.15, 0.5} : Colour{0.12, 0.12, 0.12};
  // Set only after the rules are drawn, since line() changes colour and width in the same context;
  // the word strokes below all rely on it.
  cairo_set_source_rgb(cr, pen.r, pen.g, pen.b);
  cairo_set_line_width(cr, 0.4);
  for (double y = top + pitch; y < size.height - 8; y += pitch) {
    if (rng.chance(0.35)) continue;
    double x = size.width * 0.14;
    const double end = size.width * rng.uniform(0.5, 0.93);
    while (x < end) {
      cairo_move_to(cr, x, y - 1);
      const double word = rng.uniform(5, 18);
      // A word is a zigzag with a point every 1.6 mm, from just above the rule up to about 55 % of
      // the line pitch. Stroking clears the path, so words don't join.
      for (double dx = 0; dx < word; dx += 1.6)
        cairo_line_to(cr, x + dx, y - 1 - rng.uniform(0.2, pitch * 0.55));
      cairo_stroke(cr);
      x += word + rng.uniform(2, 4);
    }
  }
  if (!small && rng.chance(0.4))  // torn-off spiral holes along the top edge
    for (double x = 8; x < size.width - 5; x += 7) {
      cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
      // The preceding fill has emptied the path; otherwise the arc would be joined to the last
      // point by a line.
      cairo_arc(cr, x, 5, 1.6, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  return c.finish("notepad");
}

Paper receiptPaper(HeldOutRandom& rng, const HeldOutMaterial& m) {
  const double width = rng.chance(0.5) ? 80 : 58;
  const double length = rng.logUniform(70, 650);
  const double tone = rng.uniform(0.9, 0.98);
  PaperCanvas c(width, length, {tone, tone, tone - rng.uniform(0, 0.03)});
  const std::string font = pickName(rng, m.monoFonts);
  const double size = width > 70 ? rng.uniform(2.6, 3.2) : rng.uniform(2.2, 2.7), margin = 4, w = width - 2 * margin;
  // Thermal print fades unevenly: some receipts are grey rather than black.
  const Colour text = ink(rng, rng.uniform(0.45, 1.0));
  double y = 5;
  y += c.text(upperWord(rng, m, 4) + " " + upperWord(rng, m, 3), margin, y, w, font, size * 1.6, text, true, PANGO_ALIGN_CENTER) + 1;
  y += c.text(passage(rng, m, 4 + rng.below(5)), margin, y, w, font, size * 0.9, text, false, PANGO_ALIGN_CENTER) + 2;
  auto dashes = [&] {
    // Takes a character as about 0.6 of the type size wide: 72 mm at 3 mm type gives 40 dashes.
    // The extra 10 mm of box keeps a wider font from wrapping the row.
    c.text(std::string(size_t(w / (size * 0.6)), '-'), margin, y, w + 10, font, size, text);
    y += size * 1.3;
  };
  dashes();
  double total = 0;
  // Space for the total, barcode and closing line. The 35 % cap leaves short receipts room for
  // items: 70 mm reserves 24.5, and the full 45 applies from about 129 mm.
  const double footer = std::min(45.0, length * 0.35);
  while (y < length - footer) {
    // Rounded to cents before adding, so the printed total matches the printed prices.
    const double price = std::round(rng.logUniform(0.3, 60) * 100) / 100;
    total += price;
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.2f", price);
    c.text(upperWord(rng, m) + (rng.chance(0.3) ? " " + upperWord(rng, m) : ""), margin, y, w * 0.72, font, size, text);
    // Same `y` as the name but right-aligned over the full width, so both share a row; `y` moves
    // on once for the pair.
    c.text(amount, margin, y, w, font, size, text, false, PANGO_ALIGN_RIGHT);
    y += size * 1.35;
  }
  dashes();
  char amount[32];
  std::snprintf(amount, sizeof amount, "%.2f", total);
  c.text("TOTAL", margin, y, w, font, size * 1.3, text, true);
  c.text(amount, margin, y, w, font, size * 1.3, text, true, PANGO_ALIGN_RIGHT);
  y += size * 2.2;
  // The bars are 10 mm tall; a receipt with too little paper left goes without them.
  if (y + 14 < length) {
    // A barcode of random bars.
    double x = margin + 4;
    while (x < width - margin - 4) {
      const double bar = rng.uniform(0.25, 0.9);
      if (rng.chance(0.55)) c.rect(x, y, bar, 10, text, 0);
      // Advances even when no bar was drawn, which makes some gaps wider.
      x += bar + rng.uniform(0.2, 0.6);
    }
    y += 12;
  }
  if (y + 5 < length) c.text(passage(rng, m, 3 + rng.below(4)), margin, y, w, font, size * 0.9, text, false, PANGO_ALIGN_CENTER);
  return c.finish("receipt");
}

Paper cardPaper(HeldOutRandom& rng, const HeldOutMaterial& m) {
  const cv::Size2d size = rng.chance(0.7) ? cv::Size2d(85, 55) : cv::Size2d(90, 50);
  const bool coloured = rng.chance(0.3);
  const Colour paper = coloured ? Colour{rng.uniform(0.3, 0.95), rng.uniform(0.3, 0.95), rng.uniform(0.3, 0.95)} : paperWhite(rng);
  PaperCanvas c(size.width, size.height, paper);
  // Light text on a dark card, judged by the channel sum: 0.5 each gives 1.5 and near-white text,
  // 0.6 each gives 1.8 and dark ink.
  const Colour text = coloured && (paper.r + paper.g + paper.b) < 1.6 ? Colour{0.95, 0.95, 0.95} : ink(rng);
  const Colour a = accent(rng);
  const std::string font = pickName(rng, m.sansFonts);
  if (rng.chance(0.5)) c.rect(0, size.height - 8, size.width, 8, a, 0);
  if (rng.chance(0.6)) {
    cairo_t* cr = c.cr();
    cairo_set_source_rgb(cr, a.r, a.g, a.b);
    // The disc ends at x = 21 mm, clear of the text column that starts at 25.
    cairo_arc(cr, 14, 14, 7, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  double y = rng.uniform(8, 18);
  y += c.text(upperWord(rng, m, 4) + " " + upperWord(rng, m, 5), 25, y, size.width - 30, font, 4, text, true) + 1;
  y += c.text(passage(rng, m, 2 + rng.below(3)), 25, y, size.width - 30, font, 2.4, text) + 3;
  // The offsets fix the digit counts: 1000 to 9999, then 100000 to 999999.
  c.text("+44 " + std::to_string(1000 + rng.below(9000)) + " " + std::to_string(100000 + rng.below(900000)), 25, y,
         size.width - 30, font, 2.2, text);
  return c.finish("card");
}
