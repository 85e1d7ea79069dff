// platform/graphics/NSValue+CGGeometry.cpp — see NSValue+CGGeometry.h.
#include "platform/graphics/NSValue+CGGeometry.h"

// Boxes points and sizes into property-list dictionaries and reads them back, with the outline
// functions built on the single-point ones. The key strings in a writer must match those in its
// reader, or boxed values can no longer be read. Reading is all or nothing: one unusable component
// or point makes the whole result nullopt.
PlistValue NSValueWithCGPoint(CGPoint point) { return PlistDictionary{{"x", point.x}, {"y", point.y}}; }

PlistValue NSValueWithCGSize(CGSize size) { return PlistDictionary{{"width", size.width}, {"height", size.height}}; }

std::optional<CGPoint> NSValueCGPointValue(const PlistValue& value) {
  auto x = value["x"].asReal();
  auto y = value["y"].asReal();
  // This tests presence, not value, so a coordinate of 0 is accepted.
  if (!x || !y) return std::nullopt;
  return CGPoint{*x, *y};
}

std::optional<CGSize> NSValueCGSizeValue(const PlistValue& value) {
  auto w = value["width"].asReal();
  auto h = value["height"].asReal();
  if (!w || !h) return std::nullopt;
  return CGSize{*w, *h};
}

PlistArray NSValueArrayWithFourPoints(const std::array<CGPoint, 4>& points) {
  PlistArray array;
  for (const CGPoint& p : points) array.push_back(NSValueWithCGPoint(p));
  return array;
}

std::optional<std::array<CGPoint, 4>> NSValueFourPointsFromArray(const PlistValue& value) {
  const PlistArray* array = value.asArray();
  // Checking the count first keeps the fixed indexes 0 to 3 below within the array.
  if (!array || array->size() != 4) return std::nullopt;
  std::array<CGPoint, 4> points;
  for (size_t i = 0; i < 4; ++i) {
    auto p = NSValueCGPointValue((*array)[i]);
    if (!p) return std::nullopt;
    points[i] = *p;
  }
  return points;
}
