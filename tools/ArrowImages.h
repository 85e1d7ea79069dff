// tools/ArrowImages.h — the arrow images of the navigation-bar buttons ("HXCommon_LessThan" and
// "HXCommon_GreaterThan" in resources/com.halvorix.HXCommon.bundle), drawn here so the shipped
// files can be made again and checked against their source.
//
// Each is a 12 × 21-pixel chevron in opaque black on transparency, stroked 3 pixels wide with
// round ends and corner; the buttons tint it with their title colour.
#pragma once

#include <vector>

#include "platform/base/Error.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

inline constexpr int kArrowImageWidth = 12;
inline constexpr int kArrowImageHeight = 21;

// The chevron pointing left ("<", the back button's) or right (">", the forward button's).
inline Result<UIImagePtr> drawArrowImage(bool pointsLeft) {
  if (auto begun = UIGraphicsBeginImageContextWithOptions({kArrowImageWidth, kArrowImageHeight}, false, 1); !begun)
    return begun.error();
  CGContextRef context = UIGraphicsGetCurrentContext();
  context->setStrokeColor(UIColor::blackColor());
  context->setLineWidth(3);
  context->setLineCap(CGLineCap::kRound);
  context->setLineJoin(CGLineJoin::kRound);
  // The tip sits on the middle row, the ends 2 pixels inside the top and bottom edges.
  const double tip = pointsLeft ? 2.5 : kArrowImageWidth - 2.5, ends = pointsLeft ? kArrowImageWidth - 2.5 : 2.5;
  context->strokeLines({{ends, 2}, {tip, kArrowImageHeight / 2.0}, {ends, kArrowImageHeight - 2.0}});
  UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  if (!image) return NSError(kSKGraphicsErrorDomain, SKGraphicsDrawingFailed, "The arrow could not be drawn.");
  return image;
}
