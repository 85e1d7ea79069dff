// HXCommon/UIImageAdditions.h — grey copies and date stamps.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/NSDate.h"
#include "platform/graphics/UIImage.h"

class UIImageAdditions {
 public:
  // A grey copy of the bitmap (8-bit luminance), size in points cut to whole numbers, the
  // orientation not applied; scale 1, up. Fails for an image smaller than one point.
  static Result<UIImagePtr> convertImageToGrayScale(const UIImage& image);
  // The same picture with the date stamped in red at its top left (date and time style both
  // `style`, 0–4), as transformCGImage stamps it. Fails on allocation.
  static Result<UIImagePtr> timestampCGImageDateFormat(const CGImageRef& image, const NSDate& date, int style);
};
