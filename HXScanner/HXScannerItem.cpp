#include "HXScanner/HXScannerItem.h"

#include "HXScanner/HXScannerPageResult.h"

PlistArray HXCornersToPlist(const HXCorners& corners) {
  PlistArray array;
  for (const CGPoint& p : corners) array.push_back(HXPageResultValueWithPoint(p));
  return array;
}

std::optional<HXCorners> HXCornersFromPlist(const PlistValue& value) {
  const PlistArray* array = value.asArray();
  if (!array || array->size() != 4) return std::nullopt;
  HXCorners corners;
  for (size_t i = 0; i < 4; ++i) {
    auto p = HXPageResultPointValue((*array)[i]);
    if (!p) return std::nullopt;
    corners[i] = *p;
  }
  return corners;
}
