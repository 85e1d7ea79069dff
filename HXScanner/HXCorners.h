// HXScanner/HXCorners.h — the four corners of a page.
#pragma once

#include <array>

#include "platform/graphics/CGGeometry.h"

// Top-left, top-right, bottom-right, bottom-left. In unit coordinates of the upright image
// (x 0…1 left to right, y 0…1 top to bottom) unless a function says pixels.
using HXCorners = std::array<CGPoint, 4>;

enum : int { HXCornerTopLeft = 0, HXCornerTopRight = 1, HXCornerBottomRight = 2, HXCornerBottomLeft = 3 };

// Unit corners multiplied by an image's pixel width and height.
HXCorners HXCornersInPixels(const HXCorners& unit, double width, double height);

// True when the corners cannot bound a page: a coordinate that is not finite, two corners at
// (nearly) the same place, or three of them on (nearly) one line, which includes a quadrilateral
// of zero area.
bool HXCornersAreDegenerate(const HXCorners& corners);
