// HXScanner/HXPageGeometry.h — the shape and output size of a photographed page.
#pragma once

#include <leptonica/allheaders.h>

#include <cmath>

#include "HXScanner/HXCorners.h"
#include "platform/base/Error.h"
#include "platform/graphics/CGGeometry.h"

// Estimated width / height of the real page whose corners (pixels, top-left, top-right,
// bottom-right, bottom-left) were photographed in an image of `width` × `height` pixels: the
// page is taken to be a rectangle seen through a pinhole camera whose principal point is the
// image centre and whose focal length is unknown (Zhang and He's whiteboard method). The width
// runs along top-left → top-right, the height along top-left → bottom-left. Degenerate corners
// give a value that is not finite or not positive; callers check.
double HXEstimatePageAspectRatio(const HXCorners& cornersInPixels, double width, double height);

// HXEstimatePageAspectRatio of unit `corners` on `pix` (its width and height). Not a number for
// a null PIX.
double HXAspectRatioForCorners(const PIX* pix, const HXCorners& corners);

// (width, height) in pixels of the rectified page before the resolution scaling: the longer of
// the top and bottom edges or of the left and right edges sets the page's extent along the
// longer side in the photo, `ratio` (paper width / height) the other side; the result is then
// clamped to at most 2592 and raised to at least 320 pixels on a side. `pageAspect`, the
// perspective estimate of the page's width / height (HXEstimatePageAspectRatio), decides
// whether the page lies in portrait or landscape where it is clearly away from square and the
// edge lengths, foreshortened by a slanted view, say otherwise; not a number leaves the edges
// to decide alone.
CGSize HXRectifiedOutputSize(const HXCorners& cornersInPixels, double ratio, double pageAspect = std::nan(""));

// The output size of the rectification in whole pixels.
struct HXPixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const HXPixelSize&) const = default;
};

// The size HXRectifyPix gives to the page with `cornersInPixels` on an image of
// `width` × `height` pixels, for `ppi` pixels per inch and the paper `paperWidth` ×
// `paperHeight` inches (the corner shape stands in for the ratio when a paper dimension is 0).
// Fails with HXScannerProcessingError() when the corners are degenerate or the size has no
// defined scale (less than one pixel per inch, a zero paper length, a non-positive ppi) or
// comes out empty or beyond a picture's limits.
Result<HXPixelSize> HXRectifiedPixelSize(const HXCorners& cornersInPixels, double width,
                                         double height, long ppi, double paperWidth,
                                         double paperHeight);
