// HXCamera/UIImage+Rotation.h — turning an image by an angle, used to set a photo upright for
// the way the phone was held.
#pragma once

#include "platform/graphics/UIImage.h"

namespace UIImage_Rotation {

// A new image of `image` turned by `radians` (positive turns clockwise on screen), its size the
// bounding box of the turned picture with each side rounded down, at the image's scale, not
// opaque. nullptr when no drawing context can be made (for instance an empty result size).
UIImagePtr rotate(const UIImage& image, float radians);

}  // namespace UIImage_Rotation
