// platform/vision/CIDetector.h — the platform's still-image feature detector, limited to the
// rectangle type the scanner uses. Features are reported in the image's own (y-up) coordinates:
// for an image made from a stored picture, the stored picture's pixels with the origin at the
// bottom left, whatever orientation the picture is meant to be shown in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/PlistValue.h"
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/CGGeometry.h"

inline constexpr const char* CIDetectorTypeRectangle = "CIDetectorTypeRectangle";
inline constexpr const char* CIDetectorAccuracy = "CIDetectorAccuracy";
inline constexpr const char* CIDetectorAccuracyLow = "CIDetectorAccuracyLow";
inline constexpr const char* CIDetectorAccuracyHigh = "CIDetectorAccuracyHigh";

// A rectangle found in an image; "top" is towards larger y (the picture's top row).
struct CIRectangleFeature {
  CGRect bounds;  // smallest axis-aligned rectangle holding the corners
  CGPoint topLeft;
  CGPoint topRight;
  CGPoint bottomLeft;
  CGPoint bottomRight;
};

class CIDetector;
using CIDetectorPtr = std::shared_ptr<CIDetector>;

class CIDetector {
 public:
  // A detector of `type`; nullptr for any type other than CIDetectorTypeRectangle. The options
  // may name CIDetectorAccuracy (low or high); both run the same detector, as a page is found
  // with full accuracy within the time a scan allows. Thread-safe once made.
  static CIDetectorPtr detectorOfType(const std::string& type, const PlistDictionary& options = {});

  // The page rectangle of `image` (at most one), or none. An empty image has none.
  std::vector<CIRectangleFeature> featuresInImage(const CIImage& image) const;

 private:
  CIDetector() = default;
};
