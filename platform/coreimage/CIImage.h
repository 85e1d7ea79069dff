// platform/coreimage/CIImage.h — an image recipe: a picture placed in the y-up plane plus the
// colour adjustments still to be applied to it.
//
// Working space: as the platform's context with no options, filters work on linear-light sRGB
// components (the sRGB transfer curve removed) in floating point, unclamped; a rendered image
// is clamped to 0…1 and encoded back to 8-bit sRGB. Colour adjustments are kept pending and run
// in one pass when the image is rendered or resampled, so a chain of them is not rounded to
// 8 bits in between.
//
// Coordinates: y points up. An image made from a bitmap of w × h has the extent (0, 0, w, h)
// with the bitmap's top row along y = h.
#pragma once

#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGGeometry.h"

// One pending colour adjustment.
struct CIColorStage {
  enum class Kind { ColorControls, ExposureAdjust };
  Kind kind = Kind::ColorControls;
  float brightness = 0;  // ColorControls
  float contrast = 1;    // ColorControls
  float saturation = 1;  // ColorControls
  float ev = 0;          // ExposureAdjust
};

class CIImage {
 public:
  // The empty image (no picture, empty extent).
  CIImage() = default;
  // An image of `bitmap` (shared, not copied) with the extent (0, 0, width, height). A null
  // bitmap gives the empty image.
  static CIImage imageWithCGImage(const CGImageRef& bitmap);

  bool isEmpty() const { return !backing_; }
  // The area the picture covers; CGRectZero for the empty image.
  CGRect extent() const;

  // ---- for the filters and the context of this library ----
  // A picture whose bitmap covers (origin.x, origin.y, width, height), whole numbers.
  CIImage(CGImageRef backing, CGPoint origin, std::vector<CIColorStage> stages);
  const CGImageRef& backing() const { return backing_; }
  CGPoint origin() const { return origin_; }
  const std::vector<CIColorStage>& colorStages() const { return stages_; }
  // The same image with one more colour adjustment pending.
  CIImage imageByAddingColorStage(const CIColorStage& stage) const;

 private:
  CGImageRef backing_;
  CGPoint origin_{0, 0};
  std::vector<CIColorStage> stages_;
};
