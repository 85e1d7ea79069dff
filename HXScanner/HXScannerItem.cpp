/*
 * Converts corners to and from plist form by delegating to the shared four-point boxing helpers.
 */
#include "HXScanner/HXScannerItem.h"

#include "platform/graphics/NSValue+CGGeometry.h"

PlistArray HXCornersToPlist(const HXCorners& corners) { return NSValueArrayWithFourPoints(corners); }

std::optional<HXCorners> HXCornersFromPlist(const PlistValue& value) { return NSValueFourPointsFromArray(value); }
