// platform/vision/Vision.cpp — see Vision.h.
#include "platform/vision/Vision.h"

#include <algorithm>

#include "platform/imageio/ImageIO.h"
#include "platform/vision/SKPageDetector.h"

namespace {

// Files are decoded reduced in the JPEG decoder: the largest reduction that keeps at least this
// many pixels, enough for corners refitted to a fraction of a pixel of the decoded picture (a
// 12 MP photo is read at 1/8, a 2 MP one at 1/2).
constexpr double kFileDetailPixels = 180'000;

// A tilted page can have its extremes at any corner, so each side of the box looks at all four.
// Nothing is clamped: a corner beyond the picture takes the box outside 0…1 too.
CGRect boundingBox(const VNRectangleObservation& o) {
  double minX = std::min({o.topLeft.x, o.topRight.x, o.bottomRight.x, o.bottomLeft.x});
  double maxX = std::max({o.topLeft.x, o.topRight.x, o.bottomRight.x, o.bottomLeft.x});
  double minY = std::min({o.topLeft.y, o.topRight.y, o.bottomRight.y, o.bottomLeft.y});
  double maxY = std::max({o.topLeft.y, o.topRight.y, o.bottomRight.y, o.bottomLeft.y});
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace

// The setters store whatever they are given, so ranges are checked here, before any detection. A
// refusal reaches the caller twice: through the completion handler by way of fail(), and as the
// returned error.
Result<void> VNDetectRectanglesRequest::performOnPicture(const Bitmap& picture, const Bitmap& detail) {
  auto inUnit = [](float v) { return v >= 0 && v <= 1; };
  if (!inUnit(minimumAspectRatio_) || !inUnit(maximumAspectRatio_) || !inUnit(minimumSize_) ||
      !inUnit(minimumConfidence_) || quadratureTolerance_ < 0 || quadratureTolerance_ > 45 ||
      maximumObservations_ < 0 || minimumAspectRatio_ > maximumAspectRatio_) {
    NSError error(kVNErrorDomain, VNErrorInvalidArgument, "Invalid rectangle request settings");
    fail(error);
    return error;
  }
  SKPageDetectorSettings settings;
  settings.minimumAspectRatio = minimumAspectRatio_;
  settings.maximumAspectRatio = maximumAspectRatio_;
  settings.quadratureTolerance = quadratureTolerance_;
  settings.minimumSize = minimumSize_;
  settings.minimumConfidence = minimumConfidence_;
  settings.maximumObservations = maximumObservations_;
  // Corners are divided by the size of `detail`, not `picture`, so they are read as pixels of
  // `detail`.
  const double w = detail.width(), h = detail.height();
  std::vector<VNRectangleObservation> found;
  for (const SKDetectedPage& page : SKDetectPagesWithDetail(picture, detail, settings)) {
    // Detector corners are y-down pixel centres; observations are y-up unit coordinates of the
    // picture's area, so the detector's top corners stay the observation's top corners.
    auto unit = [&](const CGPoint& p) { return CGPointMake((p.x + 0.5) / w, 1.0 - (p.y + 0.5) / h); };
    VNRectangleObservation o;
    // In a 320 × 260 picture the corner (90, 50) becomes (90.5 / 320, 1 − 50.5 / 260), about
    // (0.283, 0.806).
    o.topLeft = unit(page.corners[0]);
    o.topRight = unit(page.corners[1]);
    o.bottomRight = unit(page.corners[2]);
    o.bottomLeft = unit(page.corners[3]);
    o.boundingBox = boundingBox(o);
    o.confidence = static_cast<float>(page.confidence);
    found.push_back(o);
  }
  // Stored before the handler runs, so that it can read results(). An empty list means success
  // without a page, unlike nullopt.
  results_ = std::move(found);
  if (handler_) handler_(*this, std::nullopt);
  return {};
}

void VNDetectRectanglesRequest::fail(const NSError& error) {
  results_.reset();
  if (handler_) handler_(*this, error);
}

VNImageRequestHandler::VNImageRequestHandler(CGImageRef picture) : picture_(picture), detail_(picture) {}

VNImageRequestHandler::VNImageRequestHandler(URL url) : url_(std::move(url)) {}

// Decodes at the first perform and keeps the bitmap for later ones. A failure leaves picture_
// null, so the next perform tries again.
Result<void> VNImageRequestHandler::load() {
  if (picture_) return {};
  if (!url_ || !url_->isFileURL())
    return NSError(kVNErrorDomain, VNErrorInvalidImage, "The image request handler has no image");
  auto source = CGImageSource::createWithPath(url_->path());
  if (!source) return NSError(kVNErrorDomain, VNErrorInvalidImage, source.error().message);
  const CGImageSource& s = **source;
  // Doubles through 1, 2, 4, 8 while the next step still keeps enough pixels: 4000 × 3000 reaches
  // 8 (500 × 375 = 187,500), but 1600 × 1200 stops at 2, since 400 × 300 = 120,000 is too few.
  int denominator = 1;
  auto pixelsAt = [&](int d) { return (static_cast<double>(s.pixelWidth()) / d) * (static_cast<double>(s.pixelHeight()) / d); };
  while (denominator < 8 && pixelsAt(denominator * 2) >= kFileDetailPixels) denominator *= 2;
  auto decoded = s.createImageScaled(denominator);
  if (!decoded) return NSError(kVNErrorDomain, VNErrorInvalidImage, decoded.error().message);
  BitmapPtr upright = *decoded;
  // Turning follows the reduction, so fewer pixels are moved; 0 needs no turn.
  if (s.orientation() != 0) {
    auto turned = SKBitmapApplyOrientation(*upright, s.orientation());
    if (!turned) return NSError(kVNErrorDomain, VNErrorInvalidImage, turned.error().message);
    upright = *turned;
  }
  picture_ = upright;
  detail_ = upright;
  return {};
}

Result<void> VNImageRequestHandler::performRequests(const std::vector<VNDetectRectanglesRequestPtr>& requests) {
  if (auto loaded = load(); !loaded) {
    for (const auto& r : requests)
      if (r) r->fail(loaded.error());
    return loaded.error();
  }
  // The first failure ends the loop: later requests are not run and their handlers not called. The
  // failed request has already told its own handler.
  for (const auto& r : requests) {
    if (!r) continue;
    if (auto done = r->performOnPicture(*picture_, *detail_); !done) return done.error();
  }
  return {};
}
