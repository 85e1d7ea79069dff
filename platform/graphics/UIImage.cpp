// platform/graphics/UIImage.cpp
#include "platform/graphics/UIImage.h"

#include "platform/graphics/UIGraphics.h"

Result<UIImageOrientation> UIImageOrientationFromCode(long code) {
  // The range is tested on the long itself, before the cast narrows it: where long has 64 bits,
  // 4294967296 would otherwise narrow to 0 and pass as up.
  if (code < 0 || code > 7) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidOrientation, "Invalid image orientation");
  }
  return static_cast<UIImageOrientation>(code);
}

bool UIImageOrientationIsTurned(UIImageOrientation o) {
  return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
         o == UIImageOrientationRightMirrored;
}

// Does not check for a null bitmap, which size() and drawInRect() dereference; imageWithCGImage is
// the entry that turns one away. A NaN scale fails the > 0 test and so also becomes 1.
UIImage::UIImage(CGImageRef bitmap, double scale, UIImageOrientation orientation)
    : bitmap_(std::move(bitmap)), scale_(scale > 0 ? scale : 1.0), orientation_(orientation) {}

UIImagePtr UIImage::imageWithCGImage(CGImageRef bitmap, double scale, UIImageOrientation orientation) {
  if (!bitmap) return nullptr;
  return std::make_shared<UIImage>(std::move(bitmap), scale, orientation);
}

CGSize UIImage::size() const {
  const double w = bitmap_->width() / scale_, h = bitmap_->height() / scale_;
  return UIImageOrientationIsTurned(orientation_) ? CGSize{h, w} : CGSize{w, h};
}

void UIImage::drawInRect(CGRect rect) const {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  // Image contexts are y-down; the bitmap is drawn y-up, so the rectangle is flipped first and
  // then the orientation's transform (in pixel units of the upright picture) is applied.
  const double w = bitmap_->width(), h = bitmap_->height();
  // A turned 3 × 2 bitmap is fitted as a 2 × 3 picture, so the scale below divides by the upright
  // sides, not the stored ones.
  const bool turned = UIImageOrientationIsTurned(orientation_);
  const double uw = turned ? h : w, uh = turned ? w : h;  // upright pixel size
  // Paired with the restore at the end; without it the flip and scale would stay on the context
  // and distort the caller's later drawing.
  ctx->saveGState();
  ctx->translateCTM(rect.origin.x, rect.origin.y + rect.size.height);
  ctx->scaleCTM(rect.size.width / uw, -rect.size.height / uh);
  // Now user space is the upright picture, y-up, in pixels: map the stored bitmap into it.
  CGAffineTransform t = CGAffineTransformIdentity;
  // Each helper's new operation acts on a point before those already in t, so the outermost call
  // acts first. For Right with w = 3, h = 2, (x, y) is rotated to (y, −x), then moved to (y, 3 −
  // x): corner (3, 2) lands on (2, 0), inside the 2 × 3 upright picture.
  switch (orientation_) {
    case UIImageOrientationUp: break;
    case UIImageOrientationDown: t = CGAffineTransformScale(CGAffineTransformTranslate(t, w, h), -1, -1); break;
    case UIImageOrientationLeft: t = CGAffineTransformRotate(CGAffineTransformTranslate(t, h, 0), M_PI_2); break;
    case UIImageOrientationRight: t = CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, w), -M_PI_2); break;
    case UIImageOrientationUpMirrored: t = CGAffineTransformScale(CGAffineTransformTranslate(t, w, 0), -1, 1); break;
    case UIImageOrientationDownMirrored: t = CGAffineTransformScale(CGAffineTransformTranslate(t, 0, h), 1, -1); break;
    case UIImageOrientationLeftMirrored:
      t = CGAffineTransformScale(CGAffineTransformTranslate(CGAffineTransformRotate(CGAffineTransformTranslate(t, h, 0), M_PI_2), w, 0), -1, 1);
      break;
    case UIImageOrientationRightMirrored:
      t = CGAffineTransformScale(CGAffineTransformTranslate(CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, w), -M_PI_2), w, 0), -1, 1);
      break;
  }
  ctx->concatCTM(t);
  ctx->drawImage(CGRectMake(0, 0, w, h), *bitmap_);
  ctx->restoreGState();
}
