// HXCamera/UIImage+Rotation.cpp — see UIImage+Rotation.h.
#include "HXCamera/UIImage+Rotation.h"

#include <cmath>

#include "platform/graphics/UIGraphics.h"

namespace UIImage_Rotation {

// Draws the picture into a fresh bitmap context sized to the turned bounding box, moving the
// origin to the box's centre before turning, so that the picture spins about its own middle and
// lands inside the box.
UIImagePtr rotate(const UIImage& image, float radians) {
  const CGSize size = image.size();
  const CGRect turned = CGRectApplyAffineTransform(CGRectMake(0, 0, size.width, size.height),
                                                   CGAffineTransformMakeRotation(radians));
  const CGSize newSize = CGSizeMake(std::floor(CGRectGetWidth(turned)), std::floor(CGRectGetHeight(turned)));
  if (!UIGraphicsBeginImageContextWithOptions(newSize, false, image.scale())) return nullptr;
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) {
    // The context was already begun, so this early exit ends it too and keeps the pair balanced.
    UIGraphicsEndImageContext();
    return nullptr;
  }
  context->translateCTM(newSize.width / 2, newSize.height / 2);
  context->rotateCTM(radians);
  image.drawInRect(CGRectMake(-size.width / 2, -size.height / 2, size.width, size.height));
  UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return result;
}

}  // namespace UIImage_Rotation
