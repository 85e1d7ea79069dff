// platform/graphics/UIImage.h — an immutable image: a shared bitmap, a scale and an orientation.
#pragma once

#include <memory>

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGGeometry.h"

// The platform's image orientation codes.
enum UIImageOrientation : int {
  UIImageOrientationUp = 0,
  UIImageOrientationDown = 1,
  UIImageOrientationLeft = 2,
  UIImageOrientationRight = 3,
  UIImageOrientationUpMirrored = 4,
  UIImageOrientationDownMirrored = 5,
  UIImageOrientationLeftMirrored = 6,
  UIImageOrientationRightMirrored = 7,
};

// The orientation for a stored or decoded integer code; fails with SKGraphicsInvalidOrientation
// ("Invalid image orientation") for anything outside 0–7, so an orientation read from a file or
// an index is checked once here and typed from then on.
Result<UIImageOrientation> UIImageOrientationFromCode(long code);
// True for 2, 3, 6, 7: the picture's width and height are exchanged.
bool UIImageOrientationIsTurned(UIImageOrientation o);

class UIImage;
using UIImagePtr = std::shared_ptr<UIImage>;

class UIImage {
 public:
  // An image of `bitmap` (not copied; shared). A null bitmap gives nullptr. `scale` ≤ 0 is
  // taken as 1.
  static UIImagePtr imageWithCGImage(CGImageRef bitmap, double scale = 1.0,
                                     UIImageOrientation orientation = UIImageOrientationUp);

  const CGImageRef& CGImage() const { return bitmap_; }
  double scale() const { return scale_; }
  UIImageOrientation imageOrientation() const { return orientation_; }
  // Size in points: bitmap size / scale, width and height exchanged for turned orientations.
  CGSize size() const;

  // Draws the picture as it looks under its orientation into `rect` (points) of the current
  // image context (UIGraphics.h), scaled to fill the rectangle. No effect without a context.
  void drawInRect(CGRect rect) const;

  UIImage(CGImageRef bitmap, double scale, UIImageOrientation orientation);

 private:
  CGImageRef bitmap_;
  double scale_;
  UIImageOrientation orientation_;
};

// Reading images from files and encoding them live in platform/imageio/ImageIO.h
// (UIImageWithContentsOfFile, UIImageJPEGRepresentation, UIImagePNGRepresentation).
