// HXCommon/HXImageFunctions.h — sizing images, turning camera images upright and stamping the
// scan date. Plain functions without state; safe on any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/NSDate.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/NSAttributedString.h"

inline constexpr const char* kHXImageErrorDomain = "HXImageErrorDomain";

// The smaller of bounds.width / size.width and bounds.height / size.height (the first only when
// strictly smaller).
double fitRatio(CGSize size, CGSize bounds);
// `size` scaled by fitRatio(size, bounds): fits inside the bounds, aspect kept.
CGSize fitInSize(CGSize size, CGSize bounds);
// The rectangle, in the frame's own coordinates (its x and y do not enter), in which a picture
// of `size` is shown aspect-fitted and centred in `frame` and shrunk by `inset` (an inset below
// 1 shrinks nothing).
CGRect positionInFrame(int inset, CGSize size, CGRect frame);
// (h, w) for (w, h).
CGSize swapDims(CGSize size);

// The transform that draws `image` upright for `orientation` (0–7), every coordinate times
// `scale`. Fails with SKGraphicsInvalidOrientation, "Invalid image orientation", for any other
// orientation (negative values included).
Result<CGAffineTransform> calculateTransform(const CGImageRef& image, long orientation, double scale);

// A new opaque RGB image of width × height pixels (cut toward zero): `image` drawn into
// (0, 0, w, h) through `transform` with high-quality interpolation, and, when `date` is given,
// the date (date and time style both `style`, 0–4) stamped in red "Arial" of size source
// height / 50 at the top left, 5 pixels in. Fails with SKGraphicsInvalidSize for a width or
// height below 1 (nothing drawn), or the allocation errors of Bitmap.
Result<CGImageRef> transformCGImage(const CGImageRef& image, CGAffineTransform transform,
                                    const std::optional<NSDate>& date, int style, double width, double height);
// The same with an alpha channel (straight alpha); the stamp shows the date alone (no time) in
// the default colour, black.
Result<CGImageRef> transformCGImageWithAlpha(const CGImageRef& image, CGAffineTransform transform,
                                             const std::optional<NSDate>& date, int style, double width,
                                             double height);

// Lays `text` out in `rect` of `context` (y-up user space) from its top edge and draws the
// whole lines that fit; the context's state is left as it was.
void insertText(CGContext& context, const NSAttributedString& text, CGRect rect);

// The picture of the image file at `path`, upright by the file's orientation, decoded straight
// at a reduced size so that no side is longer than `maxPixelSize`, made from the full picture
// (never from a thumbnail stored in the file). Fails with the ImageIO error for a missing,
// unreadable, unknown or broken file.
Result<CGImageRef> CGThumbailFromFile(const std::string& path, double maxPixelSize);
