// platform/graphics/UIGraphics.cpp
#include "platform/graphics/UIGraphics.h"

#include <cmath>
#include <vector>

namespace {

// Keeps a per-thread stack of bitmap contexts and draws into the top one. Each successful begin
// needs one end on the same thread, and the image must be fetched before that end. A failed begin
// pushes nothing, so pairing it with an end would pop an outer context. With no context open, the
// getters return null and drawing does nothing.
struct ImageContext {
  CGContextRef context;
  double scale;
};

// Each thread draws into its own stack, as the platform's image contexts are per thread.
thread_local std::vector<ImageContext> tStack;

}  // namespace

Result<void> UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale) {
  if (scale <= 0) scale = 1;
  // Part pixels round up, while the small subtraction stops rounding noise from adding a pixel:
  // 100.0000000001 stays 100.
  const double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
  // The negated test also rejects NaN, and the upper bound keeps the int conversions below in
  // range.
  if (!(pw >= 1 && ph >= 1) || pw > 1e9 || ph > 1e9) {
    return NSError(kSKGraphicsErrorDomain, SKGraphicsInvalidSize, "Invalid image context size");
  }
  auto ctx = CGContext::createBitmap(int(pw), int(ph), opaque ? BitmapFormat::kRGBX : BitmapFormat::kRGBA);
  if (!ctx) return ctx.error();
  // Points with the origin at the top-left, y downward.
  (*ctx)->setBaseCTM(CGAffineTransform{scale, 0, 0, -scale, 0, ph});
  tStack.push_back({*ctx, scale});
  return {};
}

CGContextRef UIGraphicsGetCurrentContext() { return tStack.empty() ? nullptr : tStack.back().context; }

UIImagePtr UIGraphicsGetImageFromCurrentImageContext() {
  if (tStack.empty()) return nullptr;
  auto bitmap = tStack.back().context->makeImage();
  if (!bitmap) return nullptr;
  return UIImage::imageWithCGImage(*bitmap, tStack.back().scale, UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
  if (!tStack.empty()) tStack.pop_back();
}

void UIRectFillWithColor(CGRect rect, const UIColor& color) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  // Saving the state keeps this fill colour out of the caller's later drawing.
  ctx->saveGState();
  ctx->setFillColor(color);
  ctx->fillRect(rect);
  ctx->restoreGState();
}

void NSAttributedStringDrawInRect(const NSAttributedString& text, CGRect rect) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  ctx->drawTextFlipped(text, rect);
}
