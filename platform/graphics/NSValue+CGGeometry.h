// platform/graphics/NSValue+CGGeometry.h — points and sizes boxed inside property-list values,
// the one form every component uses when it puts geometry into a dictionary (the camera's
// hand-over, the scanner's items and page results, the document package's corners):
//   a point is the dictionary {"x": x, "y": y}, a size {"width": w, "height": h}, both numbers;
//   an outline is an array of exactly four boxed points, in the order the caller states.
// Readers accept integers where reals are expected and refuse anything else.
#pragma once

#include <array>
#include <optional>

#include "platform/base/PlistValue.h"
#include "platform/graphics/CGGeometry.h"

// The boxed form of `point` / `size`.
PlistValue NSValueWithCGPoint(CGPoint point);
PlistValue NSValueWithCGSize(CGSize size);
// The point or size boxed in `value`; nullopt for anything else.
std::optional<CGPoint> NSValueCGPointValue(const PlistValue& value);
std::optional<CGSize> NSValueCGSizeValue(const PlistValue& value);

// Four points as an array of boxed points, in order.
PlistArray NSValueArrayWithFourPoints(const std::array<CGPoint, 4>& points);
// The four points boxed in `value`: an array of exactly four boxed points; nullopt for anything
// else (another count, a point that is not boxed as above).
std::optional<std::array<CGPoint, 4>> NSValueFourPointsFromArray(const PlistValue& value);
