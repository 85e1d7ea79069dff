// bench/detection/HeldOutPages.h — the papers of the held-out generator, drawn flat at a known
// size: documentation pages rendered from PDF, letters, forms, charts and ruled notepads set with
// pango, receipts of any length and business cards.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

#include "bench/detection/HeldOutMaterial.h"

// A small seeded generator with its own arithmetic, so that a seed draws the same scene with any
// standard library.
class HeldOutRandom {
 public:
  explicit HeldOutRandom(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [lo, hi).
  double uniform(double lo = 0, double hi = 1);
  // Uniform in [lo, hi) on a logarithmic scale (lo > 0).
  double logUniform(double lo, double hi);
  // 0 … n − 1 (n ≥ 1).
  int below(int n);
  bool chance(double p) { return uniform() < p; }
  double normal(double mean, double sd);

 private:
  uint64_t state_;
};

struct Paper {
  cv::Mat image;       // BGR, the sheet seen from above
  cv::Size2d mm;       // its size in millimetres (width, height)
  std::string kind;    // "document", "letter", "form", "chart", "notepad", "receipt", "card"
};

// One of the rendered documentation pages, on paper of a slightly varying white.
Paper documentPaper(HeldOutRandom& rng, const HeldOutMaterial& m);
// A letter or report: heading, date and paragraphs of real text in one of the installed fonts.
Paper letterPaper(HeldOutRandom& rng, const HeldOutMaterial& m);
// A form: boxes with labels, a ruled table, tick boxes; many rectangles inside the page.
Paper formPaper(HeldOutRandom& rng, const HeldOutMaterial& m);
// A printed chart: axes, bars or lines, a legend and a caption.
Paper chartPaper(HeldOutRandom& rng, const HeldOutMaterial& m);
// A ruled notepad sheet (white or yellow) with handwriting-like strokes; `small` gives a pocket
// note of A7 size.
Paper notepadPaper(HeldOutRandom& rng, const HeldOutMaterial& m, bool small);
// A thermal receipt 58 or 80 mm wide and 70 mm to 650 mm long.
Paper receiptPaper(HeldOutRandom& rng, const HeldOutMaterial& m);
// A business card of 85 × 55 mm (or 90 × 50 mm), light or coloured.
Paper cardPaper(HeldOutRandom& rng, const HeldOutMaterial& m);
