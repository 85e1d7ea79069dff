// platform/vision/CIDetector.cpp — see CIDetector.h.
#include "platform/vision/CIDetector.h"

#include <algorithm>

#include "platform/coreimage/CIContext.h"
#include "platform/vision/SKPageDetector.h"

CIDetectorPtr CIDetector::detectorOfType(const std::string& type, const PlistDictionary& options) {
  (void)options;
  if (type != CIDetectorTypeRectangle) return nullptr;
  return CIDetectorPtr(new CIDetector());
}

std::vector<CIRectangleFeature> CIDetector::featuresInImage(const CIImage& image) const {
  if (image.isEmpty()) return {};
  CGRect extent = image.extent();
  CGImageRef picture = image.backing();
  if (!image.colorStages().empty()) {
    // Pending colour adjustments change what the edges look like: detect on the rendered image.
    auto rendered = CIContext::context()->createCGImageFromRect(image, extent);
    if (!rendered) return {};
    picture = *rendered;
  }
  if (!picture) return {};
  SKPageDetectorSettings settings;
  settings.minimumAspectRatio = 0.2;
  settings.maximumObservations = 1;
  // A still image always gets a result the user can correct; below this the sides are mostly
  // guesswork and the whole picture serves better.
  settings.minimumConfidence = 0.6;
  std::vector<CIRectangleFeature> features;
  const double h = picture->height();
  const CGPoint origin = extent.origin;
  for (const SKDetectedPage& page : SKDetectPages(*picture, settings)) {
    // Detector: pixel centres, y down. Image space: pixel squares, y up from the extent's origin.
    auto toImage = [&](CGPoint p) { return CGPointMake(origin.x + p.x + 0.5, origin.y + h - (p.y + 0.5)); };
    CIRectangleFeature f;
    f.topLeft = toImage(page.corners[0]);
    f.topRight = toImage(page.corners[1]);
    f.bottomRight = toImage(page.corners[2]);
    f.bottomLeft = toImage(page.corners[3]);
    double minX = std::min({f.topLeft.x, f.topRight.x, f.bottomLeft.x, f.bottomRight.x});
    double maxX = std::max({f.topLeft.x, f.topRight.x, f.bottomLeft.x, f.bottomRight.x});
    double minY = std::min({f.topLeft.y, f.topRight.y, f.bottomLeft.y, f.bottomRight.y});
    double maxY = std::max({f.topLeft.y, f.topRight.y, f.bottomLeft.y, f.bottomRight.y});
    f.bounds = CGRectMake(minX, minY, maxX - minX, maxY - minY);
    features.push_back(f);
  }
  return features;
}
