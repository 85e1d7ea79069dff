// platform/coreimage/CIResample.h — the geometric filters: affine transform and Lanczos scaling.
#pragma once

#include "platform/base/Error.h"
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/CGGeometry.h"

// The image moved through `transform` (y-up plane). The extent becomes the bounding box of the
// transformed extent. Quarter turns, mirrors and whole-pixel moves only rearrange pixels (no
// resampling; pending colour stages stay pending); any other transform samples bilinearly in
// linear light with premultiplied alpha, over the whole-pixel bounding box, transparent where
// the source does not reach. Fails for a singular or non-finite transform, or on allocation.
Result<CIImage> CIAffineTransformImage(const CIImage& image, CGAffineTransform transform);

// The image scaled by `scale` vertically and `scale` × `aspectRatio` horizontally with a
// Lanczos-3 filter (windowed sinc, widened by the reduction when shrinking so that it also
// low-passes), separable, in linear light with premultiplied alpha. The result has
// round(w × scale × aspectRatio) × round(h × scale) pixels (at least 1) and its origin scaled
// likewise. Fails for a scale or aspect ratio that is not positive and finite, a result over
// Bitmap::kMaxPixels, or on allocation.
Result<CIImage> CILanczosScaleImage(const CIImage& image, float scale, float aspectRatio);
