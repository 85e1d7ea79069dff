// HXCommon/UIImage+HXBase.cpp
#include "HXCommon/UIImage+HXBase.h"

#include <algorithm>
#include <memory>

#include "HXCommon/HXImageFunctions.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/imageio/ImageIO.h"

namespace UIImage_HXBase {

namespace {

// Pops the image context on every path out of a drawing function.
struct ImageContextScope {
  // Declare the scope after the begin call has succeeded: a failed begin pushes no context, and
  // ending one then would pop a context belonging to the caller.
  ~ImageContextScope() { UIGraphicsEndImageContext(); }
};

}  // namespace

Result<UIImagePtr> imageWithContentsOfFileMaxSize(const std::string& path, double maxSize) {
  auto source = CGImageSource::createWithPath(path);
  if (!source) return source.error();
  // The limit is rounded to single precision on the way: whole numbers up to 16,777,216 pass
  // unchanged, while 16,777,217 becomes 16,777,216.
  auto bitmap = (*source)->createThumbnail({.maxPixelSize = double(float(maxSize)),
                                            .withTransform = true,
                                            .fromStoredThumbnailIfPresent = true});
  if (!bitmap) return bitmap.error();
  return UIImage::imageWithCGImage(*bitmap);
}

Result<UIImagePtr> imageWithTintColorHXBase(const UIImage& image, const UIColor& color) {
  const CGSize size = image.size();
  if (auto ok = UIGraphicsBeginImageContextWithOptions(size, false, image.scale()); !ok) return ok.error();
  ImageContextScope scope;
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  // Core Graphics draws images with y pointing up while a UIKit context has it pointing down. The
  // flip maps y to height - y, so in an image 21 points high 0 goes to 21; without it the shape
  // would come out upside down.
  ctx->translateCTM(0, size.height);
  ctx->scaleCTM(1, -1);
  const CGRect rect = CGRectMake(0, 0, size.width, size.height);
  ctx->setBlendMode(kCGBlendModeNormal);
  ctx->setFillColor(color);
  ctx->fillRect(rect);
  // Destination-in keeps what is already drawn, multiplied by the alpha of what is drawn next. The
  // fill must therefore come first: an opaque red under a pixel of alpha 0.5 ends as red at alpha
  // 0.5, and the image's own colours do not matter.
  ctx->setBlendMode(kCGBlendModeDestinationIn);
  ctx->drawImage(rect, *image.CGImage());
  UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
  if (!result) return NSError(kSKGraphicsErrorDomain, SKGraphicsOutOfMemory, "Could not make the tinted image");
  return result;
}

// The argument decides the turn; the image's own imageOrientation() is not consulted.
Result<UIImagePtr> rotate(const UIImagePtr& image, long orientation) {
  if (orientation == 0) return image;
  // A pure pixel permutation: the same pixels a scale-1 context would receive, without
  // resampling.
  auto turned = SKBitmapApplyOrientation(*image->CGImage(), orientation);
  if (!turned) return turned.error();
  return UIImage::imageWithCGImage(*turned);
}

void scaleImageAtPathToSizeSaveToPathWithCompressionCompletionHandler(
    const std::string& source, CGSize size, const std::string& target, double quality,
    std::function<void(const Result<URL>&)> handler) {
  // Only the longer side counts: a size of 800 × 600 limits both sides to 800 pixels, and the
  // picture keeps its proportions.
  auto thumbnail = CGThumbailFromFile(source, std::max(size.width, size.height));
  // Every outcome is reported through this closure, once per call. It holds its own copy of the
  // handler, which lets the later queue blocks use it after this function has returned, and it
  // queues the handler even for an early failure instead of running it inside the caller's stack.
  auto finish = [handler](Result<URL> result) {
    DispatchQueue::global()->async([handler, result = std::move(result)] { handler(result); });
  };
  if (!thumbnail) {
    finish(thumbnail.error());
    return;
  }
  // The blocks capture their inputs by value, because the references passed in may be gone by the
  // time they run.
  DispatchQueue::main()->async([bitmap = *thumbnail, target, quality, finish] {
    auto jpeg = UIImageJPEGRepresentation(*UIImage::imageWithCGImage(bitmap), quality);
    if (!jpeg) {
      finish(jpeg.error());
      return;
    }
    // The encoded bytes are moved into the block, so the main queue is not held up by the disk and
    // the data is not copied.
    DispatchQueue::global()->async([data = std::move(*jpeg), target, finish]() mutable {
      // The atomic write replaces an existing file in one step, so the old copy is never
      // deleted ahead of a write that might fail.
      auto written = NSFileManager::writeDataAtomically(
          target, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      if (!written) {
        finish(written.error());
        return;
      }
      finish(URL::fileURLWithPath(target));
    });
  });
}

Result<UIImagePtr> imageWithColorSize(const UIColor& color, CGSize size) {
  // The context is not opaque, so a translucent colour keeps its alpha.
  if (auto ok = UIGraphicsBeginImageContextWithOptions(size, false, 1); !ok) return ok.error();
  ImageContextScope scope;
  UIRectFillWithColor(CGRectMake(0, 0, size.width, size.height), color);
  UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
  if (!result) return NSError(kSKGraphicsErrorDomain, SKGraphicsOutOfMemory, "Could not make the image");
  return result;
}

Result<UIImagePtr> drawTextWithColor(const UIImage& image, const std::string& text, const UIColor& color) {
  NSTextAttributes attrs;
  attrs.paragraphStyle = NSParagraphStyle{NSTextAlignment::Center, NSLineBreakMode::ByWordWrapping};
  attrs.foregroundColor = color;
  attrs.font = UIFont::systemFontOfSize(40);
  const NSAttributedString string(text, attrs);
  const CGSize textSize = string.size();
  const CGSize size = image.size();
  if (auto ok = UIGraphicsBeginImageContextWithOptions(size, false, 1); !ok) return ok.error();
  ImageContextScope scope;
  image.drawInRect(CGRectMake(0, 0, size.width, size.height));
  // A text of 120 × 48 on an image of 200 × 100 starts at (40, 26); one 260 wide starts at x =
  // -30. CGRectIntegral rounds outwards, so the rectangle is not narrower than the measured text,
  // which could otherwise wrap.
  NSAttributedStringDrawInRect(string, CGRectIntegral(CGRectMake((size.width - textSize.width) / 2,
                                                                 (size.height - textSize.height) / 2,
                                                                 textSize.width, textSize.height)));
  UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
  if (!result) return NSError(kSKGraphicsErrorDomain, SKGraphicsOutOfMemory, "Could not make the image");
  return result;
}

UIImagePtr HXRotateClockwise90Orientation(const UIImage& image) {
  // Indexed by the current orientation's raw value. Four turns lead back to the start, 0→3→1→2→0
  // and 4→7→5→6→4, so mirrored and unmirrored images never mix. A value outside the table is
  // treated like up.
  static const UIImageOrientation next[8] = {
      UIImageOrientationRight,        UIImageOrientationLeft,         UIImageOrientationUp,
      UIImageOrientationDown,         UIImageOrientationRightMirrored, UIImageOrientationLeftMirrored,
      UIImageOrientationUpMirrored,   UIImageOrientationDownMirrored};
  const int o = image.imageOrientation();
  return UIImage::imageWithCGImage(image.CGImage(), image.scale(),
                                   o >= 0 && o <= 7 ? next[o] : UIImageOrientationRight);
}

}  // namespace UIImage_HXBase
