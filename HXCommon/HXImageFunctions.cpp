// HXCommon/HXImageFunctions.cpp
#include "HXCommon/HXImageFunctions.h"

#include <algorithm>
#include <cmath>

#include "platform/imageio/ImageIO.h"
#include "platform/locale/NSDateFormatter.h"

// The largest factor at which size still fits in bounds: 400 by 200 into 100 by 100 gives 0.25 and
// 0.5, and the smaller one wins. Small sizes are enlarged, with a factor above 1. Both sides of
// size must be non-zero, as they are divisors.
double fitRatio(CGSize size, CGSize bounds) {
  const double rw = bounds.width / size.width, rh = bounds.height / size.height;
  return rw < rh ? rw : rh;
}

CGSize fitInSize(CGSize size, CGSize bounds) {
  const double r = fitRatio(size, bounds);
  return {size.width * r, size.height * r};
}

// Centres the fitted size in the frame, then shrinks it by the inset without changing its shape.
// For 400 by 200 in a 100 by 100 frame with inset 10, the fitted size is 100 by 50, dx is 10 and
// dy is 5, which gives x 10, y 30, width 80 and height 40.
CGRect positionInFrame(int inset, CGSize size, CGRect frame) {
  const double r = fitRatio(size, frame.size);
  const double sw = size.width * r, sh = size.height * r;
  const double aspect = size.width / size.height;
  double dx = 0, dy = 0;
  // An inset of zero or less changes nothing.
  if (inset >= 1) {
    // The longer side gets the full inset and the shorter one a proportional share; equal insets
    // on both would distort the picture.
    if (aspect >= 1) {
      dx = inset;
      dy = inset / aspect;
    } else {
      dx = aspect * inset;
      dy = inset;
    }
  }
  return CGRectMake((frame.size.width - sw) / 2 + dx, (frame.size.height - sh) / 2 + dy, sw - 2 * dx, sh - 2 * dy);
}

// Needed for the output size when an orientation includes a quarter turn.
CGSize swapDims(CGSize size) { return {size.height, size.width}; }

// Each call below puts its step in front of the earlier ones, so a point passes through the last
// step first and the scale last. The translations are therefore in unscaled source pixels, and
// bring the turned or mirrored picture back to coordinates from zero up.
Result<CGAffineTransform> calculateTransform(const CGImageRef& image, long orientation, double scale) {
  if (orientation < 0 || orientation > 7) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidOrientation, "Invalid image orientation");
  }
  const double w = image->width(), h = image->height();
  CGAffineTransform t = CGAffineTransformScale(CGAffineTransformIdentity, scale, scale);
  switch (orientation) {
    case 0: break;
    // A half turn: (x, y) goes to (w - x, h - y).
    case 1:
      t = CGAffineTransformTranslate(t, w, h);
      t = CGAffineTransformScale(t, -1, -1);
      break;
    // A quarter turn takes (x, y) to (-y, x), and the shift by h makes it (h - y, x). The result
    // is h wide and w high, so the caller's output size must have its sides swapped; this also
    // holds for 3, 6 and 7.
    case 2:
      t = CGAffineTransformTranslate(t, h, 0);
      t = CGAffineTransformRotate(t, M_PI_2);
      break;
    case 3:
      t = CGAffineTransformTranslate(t, 0, w);
      t = CGAffineTransformRotate(t, -M_PI_2);
      break;
    case 4:
      t = CGAffineTransformTranslate(t, w, 0);
      t = CGAffineTransformScale(t, -1, 1);
      break;
    case 5:
      t = CGAffineTransformTranslate(t, 0, h);
      t = CGAffineTransformScale(t, 1, -1);
      break;
    // Mirrors first and turns afterwards, so (x, y) becomes (h - y, w - x).
    case 6:
      t = CGAffineTransformTranslate(t, h, 0);
      t = CGAffineTransformRotate(t, M_PI_2);
      t = CGAffineTransformTranslate(t, w, 0);
      t = CGAffineTransformScale(t, -1, 1);
      break;
    // Mirroring and turning together come down to swapping the axes: (x, y) becomes (y, x).
    case 7:
      t = CGAffineTransformTranslate(t, 0, w);
      t = CGAffineTransformRotate(t, -M_PI_2);
      t = CGAffineTransformTranslate(t, w, 0);
      t = CGAffineTransformScale(t, -1, 1);
      break;
  }
  return t;
}

namespace {

Result<CGImageRef> drawTransformed(const CGImageRef& image, CGAffineTransform transform,
                                   const std::optional<NSDate>& date, int style, double width, double height,
                                   bool withAlpha) {
  // Fractions are cut off before the check, so 0.9 counts as 0 and is refused.
  const double W = std::trunc(width), H = std::trunc(height);
  // Written as a negation so that NaN is refused too. The upper limit has to be tested before the
  // casts to int, which are undefined for values out of range.
  if (!(W >= 1 && H >= 1) || W > INT32_MAX || H > INT32_MAX) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "Invalid image size");
  }
  auto made = CGContext::createBitmap(int(W), int(H), withAlpha ? BitmapFormat::kRGBA : BitmapFormat::kRGBX);
  if (!made) return made.error();
  CGContext& ctx = **made;
  ctx.setInterpolationQuality(kCGInterpolationHigh);
  // The picture is drawn at its own pixel size; this transform alone turns and scales it to the
  // output.
  ctx.concatCTM(transform);
  const double w = image->width(), h = image->height();
  ctx.drawImage(CGRectMake(0, 0, w, h), *image);
  if (date) {
    NSDateFormatter formatter;
    // Clamped so that any number from the caller becomes a valid style.
    const auto s = static_cast<NSDateFormatterStyle>(std::clamp(style, 0, 4));
    formatter.setDateStyle(s);
    // The opaque version stamps date and time in red; the alpha version sets no time style and
    // keeps the default text colour.
    if (!withAlpha) formatter.setTimeStyle(s);
    NSTextAttributes attrs;
    // The font size follows the source picture, so the stamp keeps its proportion whatever
    // size the output is drawn at.
    attrs.font = UIFont::fontWithNameSize("Arial", h / 50);
    if (!withAlpha) attrs.foregroundColor = UIColor::redColor();
    // The transform is still in force, so the stamp is turned and scaled along with the picture.
    insertText(ctx, NSAttributedString(formatter.stringFromDate(*date), attrs), CGRectMake(5, 5, W - 10, H - 10));
  }
  return ctx.makeImage();
}

}  // namespace

Result<CGImageRef> transformCGImage(const CGImageRef& image, CGAffineTransform transform,
                                    const std::optional<NSDate>& date, int style, double width, double height) {
  return drawTransformed(image, transform, date, style, width, height, false);
}

Result<CGImageRef> transformCGImageWithAlpha(const CGImageRef& image, CGAffineTransform transform,
                                             const std::optional<NSDate>& date, int style, double width,
                                             double height) {
  return drawTransformed(image, transform, date, style, width, height, true);
}

void insertText(CGContext& context, const NSAttributedString& text, CGRect rect) {
  // Saved and restored so that state changed while drawing the text does not reach later drawing.
  context.saveGState();
  context.drawTextFrame(text, rect);
  context.restoreGState();
}

Result<CGImageRef> CGThumbailFromFile(const std::string& path, double maxPixelSize) {
  auto source = CGImageSource::createWithPath(path);
  if (!source) return source.error();
  // The limit is rounded to float precision, which is exact for whole pixels up to 16777216. The
  // thumbnail is made from the picture itself, not from one stored in the file.
  return (*source)->createThumbnail({.maxPixelSize = double(float(maxPixelSize)),
                                     .withTransform = true,
                                     .fromStoredThumbnailIfPresent = false});
}
