#include "HXScanner/HXProcessImage.h"

#include <cmath>
#include <utility>

#include "HXScanner/HXDefaultPaperSizeController.h"
#include "HXScanner/HXPageGeometry.h"
#include "HXScanner/HXPixConversion.h"
#include "HXScanner/HXRectifyPix.h"
#include "HXScanner/HXScannerError.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/Pix.h"
#include "platform/imageio/ImageIO.h"

namespace {

struct RectifiedPage {
  CGImageRef image;
  CGSize inches;
};

Result<UIImagePtr> loadImage(const URL& file) {
  auto image = UIImageWithContentsOfFile(file.path());
  if (!image) {
    SK_LOG_WARN("Could not read the page image: {}", image.error().message);
    return HXScannerProcessingError();
  }
  return image;
}

// Steps after loading: upright, into leptonica, page size, resampling. Each full-size picture is
// let go as soon as the next one exists.
Result<RectifiedPage> rectify(UIImagePtr image, HXPaperSize paperSize, const HXCorners& corners, long ppi) {
  CGImageRef upright = image->CGImage();
  const UIImageOrientation orientation = image->imageOrientation();
  image.reset();
  if (orientation != UIImageOrientationUp) {
    auto turned = SKBitmapApplyOrientation(*upright, orientation);
    if (!turned) return HXScannerProcessingError();
    upright = std::move(turned).value();
  }
  // The warp only reads its source, so an opaque picture is wrapped rather than copied.
  Result<PixPtr> pix = upright->hasAlpha() ? HXPixFromCGImage(upright) : pixFromBitmap(upright);
  upright.reset();
  if (!pix) return HXScannerProcessingError();

  auto inches = HXProcessImage::pageSizeInInches(pix->get(), paperSize, corners);
  if (!inches) return inches.error();
  auto rectified = HXRectifyPixToCGImage(pix->get(), corners, ppi, inches->width, inches->height);
  if (!rectified) return rectified.error();
  return RectifiedPage{std::move(rectified).value(), *inches};
}

}  // namespace

Result<CGSize> HXProcessImage::pageSizeInInches(const PIX* pix, HXPaperSize paperSize, const HXCorners& corners) {
  CGSize size = HXDefaultPaperSizeController::sizeForSize(paperSize);
  const bool automatic = size.width == 0 && size.height == 0;
  const bool receipt = size.width > 0 && size.height == 0;
  if (!automatic && !receipt) return size;

  const double r = HXAspectRatioForCorners(pix, corners);
  if (!std::isfinite(r) || r <= 0) return HXScannerProcessingError();
  if (receipt) return CGSizeMake(size.width, size.width / r);

  const HXPaperSize closest = HXDefaultPaperSizeController::closestSizeForAspect(r);
  if (closest != HXPaperSizeAuto) return HXDefaultPaperSizeController::sizeForSize(closest);
  // Upright, with 8.5 inches as the long side of a landscape shape and 11 of a portrait one.
  return r > 1 ? CGSizeMake(8.5 / r, 8.5) : CGSizeMake(11 * r, 11);
}

Result<UIImagePtr> HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(const URL& file, HXPaperSize paperSize,
                                                                          const HXCorners& corners, long ppi) {
  auto image = loadImage(file);
  if (!image) return image.error();
  auto page = rectify(std::move(image).value(), paperSize, corners, ppi);
  if (!page) return page.error();
  return UIImage::imageWithCGImage(std::move(page->image), 1.0, UIImageOrientationUp);
}

void HXProcessImage::rectifyImageForFilePaperSizeCornersPpiCompletionHandler(const URL& file, HXPaperSize paperSize,
                                                                              const HXCorners& corners, long ppi,
                                                                              Completion completion) {
  auto image = loadImage(file);
  if (!image) {
    DispatchQueue::main()->async([completion = std::move(completion), error = image.error()] {
      if (completion) completion(nullptr, CGSizeZero, error);
    });
    return;
  }
  DispatchQueue::global(DispatchQoS::Default)->async(
      [image = std::move(image).value(), paperSize, corners, ppi, completion = std::move(completion)]() mutable {
        auto page = rectify(std::move(image), paperSize, corners, ppi);
        DispatchQueue::main()->async([page = std::move(page), completion = std::move(completion)]() mutable {
          if (!completion) return;
          if (!page) {
            completion(nullptr, CGSizeZero, page.error());
            return;
          }
          completion(UIImage::imageWithCGImage(std::move(page->image), 1.0, UIImageOrientationUp), page->inches,
                     std::nullopt);
        });
      });
}
