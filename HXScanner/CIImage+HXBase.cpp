/*
 * Builds scaling, turning and moving of images from Core Image filters, and saves an image by
 * rendering it, encoding it as JPEG and writing it to a cache folder. Each step hands back a
 * Result, and the first error ends the chain. The folder on disk is the only state shared between
 * calls.
 */
#include "HXScanner/CIImage+HXBase.h"

#include <numbers>
#include <system_error>

#include "HXScanner/HXScannerUtilities.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/foundation/AppHome.h"
#include "platform/imageio/ImageIO.h"

namespace CIImage_HXBase {

namespace {
// Sets the input image first, then the named values; the first one the filter refuses ends the run
// with its error.
Result<CIImage> runFilter(const char* name, const CIImage& image,
                          std::initializer_list<std::pair<const char*, CIFilterValue>> inputs) {
  CIFilterPtr filter = CIFilter::filterWithName(name);
  if (auto set = filter->setValueForKey(image, kCIInputImageKey); !set) return set.error();
  for (const auto& [key, value] : inputs) {
    if (auto set = filter->setValueForKey(value, key); !set) return set.error();
  }
  return filter->outputImage();
}
}  // namespace

std::filesystem::path cachesDirectory() {
  std::filesystem::path folder = AppHome::libraryDirectory() / "CIImageHXBase";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

// The path is spelled out here because cachesDirectory() would first create the folder that is
// about to go.
void clearCaches() {
  std::error_code ignored;
  std::filesystem::remove_all(AppHome::libraryDirectory() / "CIImageHXBase", ignored);
}

Result<UIImagePtr> convertToUIImageWithOrientation(const CIImage& image, long orientation) {
  // The code is checked before rendering, so a bad orientation costs no render.
  auto typed = UIImageOrientationFromCode(orientation);
  if (!typed) return typed.error();
  auto rendered = CIContext::context()->createCGImageFromRect(image, image.extent());
  if (!rendered) return rendered.error();
  return UIImage::imageWithCGImage(std::move(rendered).value(), 1.0, *typed);
}

Result<CIImage> scaleToSize(const CIImage& image, CGSize size) {
  const CGSize extent = image.extent().size;
  // Fitting comes first, so the filter gets a size with the image's own proportions: 400 × 200
  // into 100 × 100 becomes 100 × 50.
  const CGSize fitted = HXAspectFitSize(extent, size);
  const HXLanczosScale p = HXLanczosScaleParameters(extent, fitted);
  return runFilter("CILanczosScaleTransform", image,
                   {{"inputScale", static_cast<double>(p.scale)}, {"inputAspectRatio", static_cast<double>(p.aspectRatio)}});
}

// The rotation takes (x, y) to (y, −x): an extent of 300 × 200 at the origin becomes 200 × 300 at
// (0, −300).
Result<CIImage> rotateClockwise(const CIImage& image) {
  return runFilter("CIAffineTransform", image, {{"inputTransform", CGAffineTransformMakeRotation(-std::numbers::pi / 2)}});
}

Result<CIImage> translateAfterRotateClockwise(const CIImage& image) {
  const CGRect extent = image.extent();
  // For that extent at (0, −300) the shift is (0, 300).
  return runFilter("CIAffineTransform", image,
                   {{"inputTransform", CGAffineTransformMakeTranslation(-extent.origin.x, -extent.origin.y)}});
}

Result<URL> saveWithFilenameOrientationCompression(const CIImage& image, const std::string& filename,
                                                   long orientation, double compression) {
  // The name is checked before any rendering. cachesDirectory() also makes the folder again if
  // clearCaches() has removed it.
  auto path = AppHome::checkedJoin(cachesDirectory(), filename);
  if (!path) return path.error();
  auto uiImage = convertToUIImageWithOrientation(image, orientation);
  if (!uiImage) return uiImage.error();
  auto jpeg = UIImageJPEGRepresentation(**uiImage, compression);
  if (!jpeg) return jpeg.error();
  // The atomic write replaces an older file of that name in one step.
  if (auto written = SKWriteFileAtomically(path->string(), jpeg->data(), jpeg->size()); !written) {
    return written.error();
  }
  return URL::fileURLWithPath(path->string());
}

}  // namespace CIImage_HXBase
