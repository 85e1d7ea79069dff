// HXCommon/UIImage+INResizeImageAllocator.cpp
#include "HXCommon/UIImage+INResizeImageAllocator.h"

#include <cmath>

#include "HXCommon/HXImageFunctions.h"

namespace UIImage_INResizeImageAllocator {

namespace {

Result<UIImagePtr> resize(const UIImage& image, CGSize size, bool withAlpha) {
  // size() is in points and already has its sides swapped for a quarter-turned image, so the ratio
  // compares the upright picture with the target; the transform then works on the raw bitmap and
  // its orientation.
  const double r = fitRatio(image.size(), size);
  auto t = calculateTransform(image.CGImage(), image.imageOrientation(), r);
  if (!t) return t.error();
  auto drawn = withAlpha ? transformCGImageWithAlpha(image.CGImage(), *t, std::nullopt, 0, size.width, size.height)
                         : transformCGImage(image.CGImage(), *t, std::nullopt, 0, size.width, size.height);
  if (!drawn) return drawn.error();
  return UIImage::imageWithCGImage(*drawn);
}

}  // namespace

Result<UIImagePtr> resizeImage(const UIImage& image, CGSize size) { return resize(image, size, false); }

Result<UIImagePtr> resizeImageWithAlpha(const UIImage& image, CGSize size) { return resize(image, size, true); }

Result<UIImagePtr> orientImage(const UIImagePtr& image) {
  // An image that is already up is returned whatever its scale, so the result has scale 1 just
  // when a redraw happens.
  if (image->imageOrientation() == UIImageOrientationUp) return image;
  auto t = calculateTransform(image->CGImage(), image->imageOrientation(), 1.0);
  if (!t) return t.error();
  // The upright picture at its pixel size: for scale 1 (every page the app stores) this is the
  // size in points; for larger scales the points size would cut the picture.
  const CGSize points = image->size();
  // The ratio of 1.0 keeps every pixel, so the canvas must be in pixels too: 100 × 50 points at
  // scale 2 need 200 × 100.
  auto drawn = transformCGImage(image->CGImage(), *t, std::nullopt, 0, points.width * image->scale(),
                                points.height * image->scale());
  if (!drawn) return drawn.error();
  return UIImage::imageWithCGImage(*drawn);
}

Result<UIImagePtr> cropToRect(const UIImage& image, CGRect rect) {
  // Rounds outwards: x 10.4 with width 5.2 covers 10.4 to 15.6 and becomes x 10 with width 6.
  const CGRect r = CGRectIntegral(rect);
  // Converting a double outside int's range is undefined, so the limits are checked before the
  // casts below. The negated form also rejects NaN, for which each comparison is false.
  if (!(std::fabs(r.origin.x) < 1e9 && std::fabs(r.origin.y) < 1e9 && r.size.width < 1e9 && r.size.height < 1e9)) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "Crop rectangle lies outside the image");
  }
  auto cropped = image.CGImage()->crop(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height));
  if (!cropped) return cropped.error();
  return UIImage::imageWithCGImage(*cropped);
}

}  // namespace UIImage_INResizeImageAllocator
