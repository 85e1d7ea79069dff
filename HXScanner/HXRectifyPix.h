// HXScanner/HXRectifyPix.h — resampling the quadrilateral of a page into an upright rectangle.
#pragma once

#include <array>
#include <cstdint>

#include "HXScanner/HXCorners.h"
#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Pix.h"

// The value the warp writes where the page reaches outside the photo: red 0, green 0, blue 255.
inline constexpr uint32_t kHXRectifyFill = 0x0000FFFF;

// The eight projective coefficients c0…c7 that map an output point (x, y) to the source point
// ((c0·x + c1·y + c2) / (c6·x + c7·y + 1), (c3·x + c4·y + c5) / (c6·x + c7·y + 1)).
using HXProjectiveCoefficients = std::array<float, 8>;

// The coefficients (leptonica's getProjectiveXformCoeffs) that map the output rectangle
// (0, 0), (width, 0), (width, height), (0, height) onto `cornersInPixels`. Fails with
// HXScannerProcessingError() when the system has no solution (degenerate corners).
Result<HXProjectiveCoefficients> HXProjectiveCoefficientsForCorners(const HXCorners& cornersInPixels,
                                                                    int width, int height);

// A new 32 bpp PIX of width × height whose every pixel is the nearest source pixel of its
// projected position. The coefficients are evaluated (in single precision) only at the four
// corner pixels of the output; positions in between are interpolated linearly along the rows,
// so no pixel costs a division. Without `allCornersInside`, a position with x < 0, y < 0,
// x > w − 2 or y > h − 2 gets `fill`; with it, positions are only kept inside the source.
// Fails with HXScannerProcessingError() for a source that is not 32 bpp, an empty output size,
// a corner whose projection is not finite, or when the PIX cannot be made.
Result<PixPtr> HXProjectiveWarpSampled(const PIX* source, int width, int height,
                                       const HXProjectiveCoefficients& coefficients, uint32_t fill,
                                       bool allCornersInside);

// The page inside unit `corners` of the 32 bpp `pix`, straightened into a rectangle sized for
// `ppi` pixels per inch on paper of `paperWidth` × `paperHeight` inches (see
// HXRectifiedPixelSize), with kHXRectifyFill outside the photo. Fails with
// HXScannerProcessingError() for degenerate corners, an undefined output scale, or a PIX that
// cannot be made.
Result<PixPtr> HXRectifyPix(const PIX* pix, const HXCorners& corners, long ppi, double paperWidth,
                            double paperHeight);

// HXRectifyPix written straight into a new opaque image (no PIX copy in between); same
// failures.
Result<CGImageRef> HXRectifyPixToCGImage(const PIX* pix, const HXCorners& corners, long ppi,
                                         double paperWidth, double paperHeight);
