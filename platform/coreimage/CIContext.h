// platform/coreimage/CIContext.h — renders image recipes into bitmaps.
#pragma once

#include <memory>

#include "platform/base/Error.h"
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGGeometry.h"

class CIContext;
using CIContextPtr = std::shared_ptr<CIContext>;

class CIContext {
 public:
  // A context with no options: linear-light sRGB working space, 8-bit sRGB output.
  static CIContextPtr context();

  // A new bitmap of the part `rect` (y-up, expanded to whole pixels) of `image`, with the pending
  // colour adjustments applied and every component clamped to 0…1. Opaque (kRGBX) when the image
  // is opaque and covers the rectangle; otherwise kRGBA, transparent outside the image. Fails for
  // an empty image or rectangle, or when the bitmap cannot be allocated.
  Result<CGImageRef> createCGImageFromRect(const CIImage& image, CGRect rect) const;
};
