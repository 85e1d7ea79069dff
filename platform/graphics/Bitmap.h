// platform/graphics/Bitmap.h — the one in-memory picture: 32-bit words laid out as leptonica's
// 32 bpp images (R<<24 | G<<16 | B<<8 | A in one native uint32 per pixel, rows of `wpl` words,
// no padding beyond the word), so a leptonica PIX can wrap it without a copy (see Pix.h).
// This is the stand-in for the platform's CGImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/Error.h"

// How the words of a Bitmap are to be read. Pixel words are always R,G,B,A; the format says
// which parts carry meaning.
enum class BitmapFormat {
  kRGBX,  // opaque colour; the alpha byte is 255 and ignored (the platform's "none, skip last")
  kRGBA,  // colour with straight (not premultiplied) alpha in the low byte
  kGray,  // opaque grey: R = G = B, alpha 255; encoders write one channel
};

inline constexpr const char* kSKGraphicsErrorDomain = "SKGraphicsErrorDomain";
enum : long {
  SKGraphicsInvalidSize = 1,      // zero, negative or over-large width/height
  SKGraphicsTooManyPixels = 2,    // width × height above Bitmap::kMaxPixels
  SKGraphicsOutOfMemory = 3,
  SKGraphicsInvalidOrientation = 4,
  SKGraphicsDrawingFailed = 5,
};

class Bitmap;
using BitmapPtr = std::shared_ptr<Bitmap>;
// The platform's image handle: a shared, reference-counted bitmap.
using CGImageRef = BitmapPtr;

inline constexpr uint32_t SKComposeRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (r << 24) | (g << 16) | (b << 8) | a;
}
inline constexpr uint32_t SKRed(uint32_t w) { return w >> 24; }
inline constexpr uint32_t SKGreen(uint32_t w) { return (w >> 16) & 0xff; }
inline constexpr uint32_t SKBlue(uint32_t w) { return (w >> 8) & 0xff; }
inline constexpr uint32_t SKAlpha(uint32_t w) { return w & 0xff; }

class Bitmap {
 public:
  // Largest picture any decoder or drawing call allocates (100 megapixels); larger requests are
  // refused with SKGraphicsTooManyPixels before any memory is taken.
  static constexpr int64_t kMaxPixels = 100'000'000;

  // A new bitmap of width × height pixels, every word 0 (kRGBA: transparent black) or opaque
  // black (kRGBX, kGray). Fails with SKGraphicsInvalidSize for a side ≤ 0,
  // SKGraphicsTooManyPixels above kMaxPixels, SKGraphicsOutOfMemory when allocation fails.
  static Result<BitmapPtr> create(int width, int height, BitmapFormat format = BitmapFormat::kRGBX);
  // Like create() but leaves the words uninitialised (for decoders that fill every word).
  static Result<BitmapPtr> createUninitialized(int width, int height, BitmapFormat format);

  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap();

  int width() const { return width_; }
  int height() const { return height_; }
  int wpl() const { return width_; }  // words per line; 32 bpp rows need no padding
  BitmapFormat format() const { return format_; }
  bool hasAlpha() const { return format_ == BitmapFormat::kRGBA; }
  void setFormat(BitmapFormat f) { format_ = f; }

  uint32_t* data() { return data_; }
  const uint32_t* data() const { return data_; }
  uint32_t* row(int y) { return data_ + static_cast<size_t>(y) * width_; }
  const uint32_t* row(int y) const { return data_ + static_cast<size_t>(y) * width_; }
  uint32_t pixel(int x, int y) const { return row(y)[x]; }
  void setPixel(int x, int y, uint32_t word) { row(y)[x] = word; }
  size_t byteCount() const { return static_cast<size_t>(width_) * height_ * 4; }

  // A deep copy. Fails only on allocation.
  Result<BitmapPtr> copy() const;
  // The pixels inside (x, y, w, h), row 0 at the top, clipped to the bitmap; fails with
  // SKGraphicsInvalidSize when nothing of the rectangle lies inside.
  Result<BitmapPtr> crop(int x, int y, int w, int h) const;

 private:
  Bitmap(int width, int height, BitmapFormat format, uint32_t* data);
  int width_;
  int height_;
  BitmapFormat format_;
  uint32_t* data_;  // malloc'ed; leptonica-compatible words
};

// Checks width and height against the allocation limits; the shared gate every decoder and
// drawing call passes before allocating.
Result<void> SKCheckPixelCount(int64_t width, int64_t height);

// The image's picture turned upright for an orientation code (0 up, 1 down, 2 left, 3 right,
// 4–7 their mirrored forms, as the platform and EXIF define them): a new bitmap in which the
// pixel at column x, row y (from the top left) of the source lands at: 1 (w−1−x, h−1−y);
// 2 (y, w−1−x); 3 (h−1−y, x); 4 (w−1−x, y); 5 (x, h−1−y); 6 (y, x), the transpose;
// 7 (h−1−y, w−1−x), the transverse. Orientation 0 gives a copy. Fails with
// SKGraphicsInvalidOrientation ("Invalid image orientation") for a code outside 0–7.
Result<BitmapPtr> SKBitmapApplyOrientation(const Bitmap& source, long orientation);
