// HXCommon/UIImage+INResizeImageAllocator.h — resizing, turning upright and cropping.
#pragma once

#include "platform/base/Error.h"
#include "platform/graphics/UIImage.h"

namespace UIImage_INResizeImageAllocator {

// An opaque image of exactly `size` pixels holding the upright picture scaled by
// fitRatio(image size in points, size); a size of other proportions leaves the picture at the
// bottom-left corner and the rest black. Fails for a size below 1 pixel.
Result<UIImagePtr> resizeImage(const UIImage& image, CGSize size);
// The same with an alpha channel (the rest transparent).
Result<UIImagePtr> resizeImageWithAlpha(const UIImage& image, CGSize size);
// An upright copy (scale 1) of the whole picture; the very same image when it is already up.
Result<UIImagePtr> orientImage(const UIImagePtr& image);
// The part of the bitmap inside `rect` (bitmap pixels, origin top-left, expanded to whole
// pixels and clipped to the bitmap; scale and orientation not applied), scale 1, up. Fails with
// SKGraphicsInvalidSize when the rectangle misses the bitmap.
Result<UIImagePtr> cropToRect(const UIImage& image, CGRect rect);

}  // namespace UIImage_INResizeImageAllocator
