// platform/imageio/Codecs.h — the JPEG and PNG codecs behind CGImageSource. Internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"

struct SKJpegInfo {
  int width = 0;
  int height = 0;
  bool gray = false;
  int exifOrientation = 0;  // EXIF 1–8; 0 when absent; other values as found
  std::optional<std::pair<size_t, size_t>> thumbnail;  // offset, length inside the file bytes
};

// Reads the JPEG header and its EXIF segment. Fails with SKImageIOCorrupt.
Result<SKJpegInfo> SKJpegReadInfo(const uint8_t* bytes, size_t length);
// Decodes at 1/denominator (1, 2, 4, 8) into kRGBX (kGray for one-channel files; CMYK and YCCK
// files, Adobe's inverted ones included, converted to RGB without a profile). Any libjpeg
// warning (truncation, corrupt data) fails the decode with SKImageIOCorrupt.
Result<BitmapPtr> SKJpegDecode(const uint8_t* bytes, size_t length, int denominator);

struct SKPngInfo {
  int width = 0;
  int height = 0;
  bool gray = false;
  bool alpha = false;
};
Result<SKPngInfo> SKPngReadInfo(const uint8_t* bytes, size_t length);
Result<BitmapPtr> SKPngDecode(const uint8_t* bytes, size_t length);

// Area-averaging reduction (or plain copy at the same size) to dw × dh; alpha is averaged with
// colour weighted by it.
Result<BitmapPtr> SKBitmapScaleArea(const Bitmap& src, int dw, int dh);
// The same reduction made in `bands` bands of output rows at once; every band count gives the
// same pixels.
Result<BitmapPtr> SKBitmapScaleAreaInBands(const Bitmap& src, int dw, int dh, int bands);

// EXIF 1–8 to the UIImageOrientation code; -1 for any other value.
int SKOrientationFromExif(int exif);
int SKExifFromOrientation(int orientation);
