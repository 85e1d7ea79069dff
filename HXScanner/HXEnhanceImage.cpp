/*
 * Turns the page upright, then sends it down one of two paths: photo and black and white run
 * through a chain of two image filters, the other enhancing options through leptonica on a PIX.
 * The unset and no-enhancement options leave before any pixel work. An error from either path is
 * logged with its own message, while the caller receives the general processing error.
 */
#include "HXScanner/HXEnhanceImage.h"

#include "HXScanner/HXEnhanceDocument.h"
#include "HXScanner/HXPixConversion.h"
#include "HXScanner/HXScannerError.h"
#include "platform/base/Log.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"

namespace {

// An upright image returns its own bitmap without redrawing, so the result can be the caller's
// picture and later steps must not write into it.
Result<CGImageRef> uprightBitmap(const UIImage& image) {
  if (image.imageOrientation() == UIImageOrientationUp) return image.CGImage();
  return SKBitmapApplyOrientation(*image.CGImage(), image.imageOrientation());
}

// Photo and black and white differ only in `saturation`; the colour controls' output becomes the
// exposure filter's input, so contrast is applied before the exposure gain.
Result<CGImageRef> enhanceWithFilters(const CGImageRef& bitmap, float saturation) {
  CIFilterPtr controls = CIFilter::filterWithName("CIColorControls");
  CIFilterPtr exposure = CIFilter::filterWithName("CIExposureAdjust");
  if (auto r = controls->setValueForKey(CIImage::imageWithCGImage(bitmap), kCIInputImageKey); !r) return r.error();
  if (auto r = controls->setValueForKey(0.0, "inputBrightness"); !r) return r.error();
  // The float is widened, not retyped: the filter receives about 1.10000002, and a plain double
  // 1.1 would be a slightly different input.
  if (auto r = controls->setValueForKey(static_cast<double>(1.1f), "inputContrast"); !r) return r.error();
  if (auto r = controls->setValueForKey(static_cast<double>(saturation), "inputSaturation"); !r) return r.error();
  auto adjusted = controls->outputImage();
  if (!adjusted) return adjusted.error();
  if (auto r = exposure->setValueForKey(*adjusted, kCIInputImageKey); !r) return r.error();
  if (auto r = exposure->setValueForKey(static_cast<double>(0.7f), "inputEV"); !r) return r.error();
  auto output = exposure->outputImage();
  if (!output) return output.error();
  return CIContext::context()->createCGImageFromRect(*output, output->extent());
}

Result<CGImageRef> enhanceWithLeptonica(const CGImageRef& bitmap, HXProcessingOption option,
                                        const HXScanLevels& levels) {
  // Only the blackboard inverts its source in place; the others read it, so an opaque page is
  // wrapped rather than copied.
  const bool writesSource = option == HXProcessingOptionBlackboard;
  // A bitmap with alpha takes the copying route even when nothing is written to it.
  Result<PixPtr> pix = (writesSource || bitmap->hasAlpha()) ? HXPixFromCGImage(bitmap) : pixFromBitmap(bitmap);
  if (!pix) return HXScannerProcessingError();

  Result<PixPtr> enhanced = HXScannerProcessingError();
  if (option == HXProcessingOptionWhiteboard || option == HXProcessingOptionColor) {
    enhanced = HXEnhanceDocumentColor(pix->get(), levels.low, levels.high);
  } else {
    // Inverting must precede the enhancement, which scales the light background to 255: a board
    // value of 30 becomes 225 and then counts as background.
    if (writesSource) pixInvert(pix->get(), pix->get());
    enhanced = HXEnhanceDocumentGray(pix->get(), levels.low, levels.high);
  }
  pix = HXScannerProcessingError();  // the source is let go before the result is copied out
  if (!enhanced) return enhanced.error();
  // A grey result is widened to RGB words (as a 32 bpp conversion would) while it is copied out.
  auto result = HXCGImageFromPix(enhanced->get());
  if (!result) return result.error();
  (*result)->setFormat(BitmapFormat::kRGBX);
  return result;
}

}  // namespace

Result<UIImagePtr> HXEnhanceImage(const UIImagePtr& image, HXProcessingOption requested, const HXScanLevels& levels) {
  if (!image || !image->CGImage()) return HXScannerProcessingError();
  const HXProcessingOption option = HXProcessingOptionFromStoredValue(requested);
  if (option == HXProcessingOptionUnset) return HXScannerProcessingError();
  // Returns the same object, so its scale and orientation stay as they were.
  if (option == HXProcessingOptionNone) return image;

  auto upright = uprightBitmap(*image);
  if (!upright) return HXScannerProcessingError();
  Result<CGImageRef> enhanced = HXScannerProcessingError();
  switch (option) {
    case HXProcessingOptionPhoto: enhanced = enhanceWithFilters(*upright, 1.0f); break;
    case HXProcessingOptionBlackAndWhite: enhanced = enhanceWithFilters(*upright, 0.0f); break;
    // Document, whiteboard, blackboard and colour arrive here; unset and none have already
    // returned.
    default: enhanced = enhanceWithLeptonica(*upright, option, levels); break;
  }
  if (!enhanced) {
    SK_LOG_WARN("Enhancement {} failed: {}", option, enhanced.error().message);
    return HXScannerProcessingError();
  }
  // The pixels are already turned, so passing on the old orientation would turn the page twice.
  return UIImage::imageWithCGImage(std::move(enhanced).value(), 1.0, UIImageOrientationUp);
}
