/*
 * Renders a rectangle of an image into a bitmap of that size, applying pending colour stages
 * first. The rectangle is widened to whole pixels and checked, then mapped from bottom-up image
 * coordinates to top-down rows.
 */
#include "platform/coreimage/CIContext.h"

#include <cmath>

#include "platform/coreimage/CIColorMath.h"

CIContextPtr CIContext::context() { return std::make_shared<CIContext>(); }

Result<CGImageRef> CIContext::createCGImageFromRect(const CIImage& image, CGRect rect) const {
  if (image.isEmpty()) return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "Nothing to render");
  const CGRect r = CGRectIntegral(rect);
  // Checked before the integer casts below, which are undefined for infinities and NaN.
  if (CGRectIsEmpty(r) || !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "Empty rectangle to render");
  }
  if (auto ok = SKCheckPixelCount(static_cast<int64_t>(r.size.width), static_cast<int64_t>(r.size.height)); !ok) {
    return ok.error();
  }
  auto realized = CIRealizeBacking(image);
  if (!realized) return realized.error();
  const CGImageRef& src = *realized;
  const int W = static_cast<int>(r.size.width), H = static_cast<int>(r.size.height);
  // The image's pixel grid is whole-numbered; the offset of the rectangle within it.
  const long dx = std::lround(r.origin.x - image.origin().x);
  // Rows count from the top: for an image at y 0 with height 100, a rectangle at y 10 with height
  // 20 starts at row 100 - 30 = 70.
  const long dyTop = std::lround((image.origin().y + src->height()) - (r.origin.y + r.size.height));
  const bool covers = dx >= 0 && dyTop >= 0 && dx + W <= src->width() && dyTop + H <= src->height();
  // Without colour stages the result is the image's own backing, which is copied below instead of
  // being handed out.
  if (covers && dx == 0 && dyTop == 0 && W == src->width() && H == src->height() && src != image.backing()) {
    return src;  // freshly made for this render: hand it over
  }
  // A rectangle reaching past the image needs alpha for the uncovered pixels, which the loops
  // skip.
  const BitmapFormat format = (covers && !src->hasAlpha()) ? src->format() : BitmapFormat::kRGBA;
  auto out = Bitmap::create(W, H, format);
  if (!out) return out.error();
  for (int y = 0; y < H; ++y) {
    const long sy = dyTop + y;
    if (sy < 0 || sy >= src->height()) continue;
    const uint32_t* in = src->row(static_cast<int>(sy));
    uint32_t* o = (*out)->row(y);
    for (int x = 0; x < W; ++x) {
      const long sx = dx + x;
      if (sx >= 0 && sx < src->width()) o[x] = in[sx];
    }
  }
  return std::move(out).value();
}
