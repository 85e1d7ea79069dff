// HXCommon/UIImage+HXBase.h — loading pages at a bounded size, tinting icons, turning pages,
// placeholder pictures with a caption, and reduced JPEG copies.
#pragma once

#include <functional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace UIImage_HXBase {

// The picture of the file at `path`, upright, no side longer than `maxSize` pixels, decoded at
// the reduced size (a thumbnail stored in the file is used when it is large enough); scale 1,
// orientation up. Fails with the ImageIO error when the file cannot be opened or decoded.
Result<UIImagePtr> imageWithContentsOfFileMaxSize(const std::string& path, double maxSize);

// The image's shape filled with `color`: the colour remains only where the image is opaque,
// with the image's alpha. Same size in points and scale as `image`. Fails on allocation.
Result<UIImagePtr> imageWithTintColorHXBase(const UIImage& image, const UIColor& color);

// The bitmap redrawn as it looks under `orientation` (1–7), scale 1, orientation up; the very
// same image for 0. Fails with SKGraphicsInvalidOrientation ("Invalid image orientation")
// outside 0–7.
Result<UIImagePtr> rotate(const UIImagePtr& image, long orientation);

// Writes a JPEG copy of the image file `source`, reduced so that no side is longer than the
// larger of size's width and height, to `target` at `quality` (0–1), then calls `handler` on
// the global queue with the target's file URL. The thumbnail is made on the calling thread, the
// JPEG encoded on the main queue and the file written (atomically, replacing an existing file)
// on the global queue. A failed read, encode or write reaches the handler as the error; the
// existing target is then left as it was.
void scaleImageAtPathToSizeSaveToPathWithCompressionCompletionHandler(
    const std::string& source, CGSize size, const std::string& target, double quality,
    std::function<void(const Result<URL>&)> handler);

// An image of `size` points (scale 1) filled wholly with `color`. Fails for an empty size.
Result<UIImagePtr> imageWithColorSize(const UIColor& color, CGSize size);

// The image (same size in points, scale 1) with `text` drawn over it centred in the system font
// of 40 points and `color`; a text wider than the image overhangs both sides. Fails on
// allocation.
Result<UIImagePtr> drawTextWithColor(const UIImage& image, const std::string& text, const UIColor& color);

// The same bitmap and scale with the orientation turned a quarter clockwise (0→3, 1→2, 2→0,
// 3→1, 4→7, 5→6, 6→4, 7→5). No pixel is redrawn.
UIImagePtr HXRotateClockwise90Orientation(const UIImage& image);

}  // namespace UIImage_HXBase
