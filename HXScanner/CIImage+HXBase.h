// HXScanner/CIImage+HXBase.h — scaling, turning, converting and saving filter-pipeline images.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

namespace CIImage_HXBase {

// The folder "CIImageHXBase" in the app's user Library folder, made (with parents) when missing;
// a failure to make it is ignored here and shows at the first write.
std::filesystem::path cachesDirectory();

// Removes that folder with everything in it; errors are ignored.
void clearCaches();

// The image's extent rendered by a context with no options into an image of scale 1 with
// `orientation` (0–7). Fails for an orientation outside 0–7 or when the image cannot be rendered.
Result<UIImagePtr> convertToUIImageWithOrientation(const CIImage& image, long orientation);

// The image scaled with the Lanczos filter so that it fits `size` with its aspect kept
// (HXAspectFitSize, HXLanczosScaleParameters). Fails for an empty image or a size that gives no
// positive scale.
Result<CIImage> scaleToSize(const CIImage& image, CGSize size);

// The image turned a quarter clockwise (an affine rotation by −π/2 in the y-up plane); its
// extent then lies below the x axis (see translateAfterRotateClockwise).
Result<CIImage> rotateClockwise(const CIImage& image);

// The image moved so that its extent starts at the origin again.
Result<CIImage> translateAfterRotateClockwise(const CIImage& image);

// convertToUIImageWithOrientation, encoded as JPEG at `compression` (0…1) and written atomically
// to cachesDirectory()/`filename` (a file of that name is replaced). Returns the file's URL.
// Fails for a file name that is not a plain name (empty, ".", "..", containing "/" or NUL), or
// with the rendering, encoding or writing error.
Result<URL> saveWithFilenameOrientationCompression(const CIImage& image, const std::string& filename,
                                                   long orientation, double compression);

}  // namespace CIImage_HXBase
