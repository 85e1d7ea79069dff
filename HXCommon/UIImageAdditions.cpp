// HXCommon/UIImageAdditions.cpp
#include "HXCommon/UIImageAdditions.h"

#include <cmath>

#include "HXCommon/HXImageFunctions.h"
#include "platform/graphics/CGContext.h"

Result<UIImagePtr> UIImageAdditions::convertImageToGrayScale(const UIImage& image) {
  const CGSize size = image.size();
  // Bitmap and drawing rectangle share the cut size, so the picture fills the bitmap: 100.7 by
  // 50.2 points gives 100 by 50 pixels. A side of 0.6 becomes 0.
  const double w = std::trunc(size.width), h = std::trunc(size.height);
  auto ctx = CGContext::createBitmap(int(w), int(h), BitmapFormat::kGray);
  if (!ctx) return ctx.error();
  (*ctx)->drawImage(CGRectMake(0, 0, w, h), *image.CGImage());
  auto bitmap = (*ctx)->makeImage();
  if (!bitmap) return bitmap.error();
  return UIImage::imageWithCGImage(*bitmap);
}

Result<UIImagePtr> UIImageAdditions::timestampCGImageDateFormat(const CGImageRef& image, const NSDate& date, int style) {
  auto t = calculateTransform(image, 0, 1.0);
  if (!t) return t.error();
  // Passing the image's own pixel width and height keeps the stamped copy at the original size.
  auto stamped = transformCGImage(image, *t, date, style, image->width(), image->height());
  if (!stamped) return stamped.error();
  return UIImage::imageWithCGImage(*stamped);
}
