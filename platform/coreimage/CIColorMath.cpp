/*
 * Converts pixels between 8-bit sRGB and linear light through lookup tables and applies colour
 * adjustments in between. Realizing an image decodes each pixel, runs all its stages in floating
 * point and encodes once at the end, so intermediate results are neither rounded to 8 bits nor
 * clamped.
 */
#include "platform/coreimage/CIColorMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The highest index, so both 0 and 1 have an exact entry. Near black, where the curve is steepest,
// one step moves 255 × 12.92 / 16383 ≈ 0.2 code values, so no output value is skipped.
constexpr int kEncodeSteps = 16383;

double decodeCurve(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double encodeCurve(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

// Built on first use; initialization of a function-local static is thread-safe.
const std::array<float, 256>& decodeTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(decodeCurve(i / 255.0));
    return t;
  }();
  return table;
}

const std::array<uint8_t, kEncodeSteps + 1>& encodeTable() {
  static const std::array<uint8_t, kEncodeSteps + 1> table = [] {
    std::array<uint8_t, kEncodeSteps + 1> t{};
    for (int i = 0; i <= kEncodeSteps; ++i) {
      t[i] = static_cast<uint8_t>(std::lround(255 * encodeCurve(static_cast<double>(i) / kEncodeSteps)));
    }
    return t;
  }();
  return table;
}

}  // namespace

float CISRGBToLinear(uint32_t component) { return decodeTable()[component & 0xff]; }

uint32_t CILinearToSRGB(float linear) {
  if (!(linear > 0)) return 0;  // also NaN
  if (linear >= 1) return 255;
  // Adding 0.5 rounds to the nearest entry: 0.5 gives 8191.5 + 0.5 = 8192. The checks above keep
  // the index within the table.
  return encodeTable()[static_cast<int>(linear * kEncodeSteps + 0.5f)];
}

namespace {
// A stage with its exposure gain worked out once rather than per pixel.
struct PreparedStage {
  bool controls;
  float brightness, contrast, saturation, gain;
};

PreparedStage prepare(const CIColorStage& s) {
  return {s.kind == CIColorStage::Kind::ColorControls, s.brightness, s.contrast, s.saturation, std::exp2(s.ev)};
}

inline void applyPrepared(const PreparedStage& s, float rgb[3]) {
  if (s.controls) {
    // Taken before the loop, which overwrites the components it depends on. Saturation 0 gives
    // this grey, 1 leaves the colour as it was.
    const float luma = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
    for (int i = 0; i < 3; ++i) {
      float c = luma + s.saturation * (rgb[i] - luma);
      c += s.brightness;
      rgb[i] = (c - 0.5f) * s.contrast + 0.5f;
    }
  } else {
    for (int i = 0; i < 3; ++i) rgb[i] *= s.gain;
  }
}
}  // namespace

void CIApplyColorStages(const std::vector<CIColorStage>& stages, float rgb[3]) {
  for (const CIColorStage& s : stages) applyPrepared(prepare(s), rgb);
}

Result<CGImageRef> CIRealizeBacking(const CIImage& image) {
  const CGImageRef& source = image.backing();
  if (!source) return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "Empty image");
  if (image.colorStages().empty()) return source;
  const int w = source->width(), h = source->height();
  const BitmapFormat format = source->format() == BitmapFormat::kRGBA ? BitmapFormat::kRGBA : BitmapFormat::kRGBX;
  // Skipping the clearing is fine because the loops below write every pixel.
  auto out = Bitmap::createUninitialized(w, h, format);
  if (!out) return out.error();
  std::vector<PreparedStage> stages;
  for (const CIColorStage& s : image.colorStages()) stages.push_back(prepare(s));
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = source->row(y);
    uint32_t* o = (*out)->row(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t word = in[x];
      float rgb[3] = {CISRGBToLinear(SKRed(word)), CISRGBToLinear(SKGreen(word)), CISRGBToLinear(SKBlue(word))};
      for (const PreparedStage& s : stages) applyPrepared(s, rgb);
      // Formats other than RGBA come out as RGBX with alpha forced to 255.
      o[x] = SKComposeRGBA(CILinearToSRGB(rgb[0]), CILinearToSRGB(rgb[1]), CILinearToSRGB(rgb[2]),
                           format == BitmapFormat::kRGBA ? SKAlpha(word) : 255);
    }
  }
  return std::move(out).value();
}
