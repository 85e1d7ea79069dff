// platform/graphics/UIGraphics.h — the image-context stack of the calling thread (the platform's
// UIGraphicsBeginImageContext…): drawing calls that take no context draw into the top one.
// An image context's user space is in points with the origin at the top-left and y downward.
#pragma once

#include "platform/base/Error.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

// Pushes a new image context of `size` points × `scale` (scale ≤ 0 means 1) pixels, rounded up
// to whole pixels; opaque contexts start black and give kRGBX images, others start transparent
// and give kRGBA. Fails (nothing pushed) for an empty size or one over the pixel cap.
Result<void> UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale);
// The top context of this thread, or nullptr.
CGContextRef UIGraphicsGetCurrentContext();
// The top context's pixels as an image of the context's scale, orientation up; nullptr when
// there is no context or the snapshot fails.
UIImagePtr UIGraphicsGetImageFromCurrentImageContext();
// Pops the top context (no effect when there is none).
void UIGraphicsEndImageContext();

// Fills `rect` of the current context with `color` (the platform's UIRectFill after setting the
// fill colour), in the context's current blend mode.
void UIRectFillWithColor(CGRect rect, const UIColor& color);
// Draws `text` into `rect` of the current context, top-anchored, wrapped and clipped to whole
// lines (the platform's drawInRect for strings). No effect without a context.
void NSAttributedStringDrawInRect(const NSAttributedString& text, CGRect rect);
