// platform/avfoundation/AVCapturePreviewGeometry.cpp — see AVCapturePreviewGeometry.h.
#include "platform/avfoundation/AVCapturePreviewGeometry.h"

#include <algorithm>

namespace AVCapturePreviewGeometry {
namespace {

// Converts points between a preview layer and the camera's own 0…1 coordinates. Both directions
// first work out where the picture lies in the layer, from the session preset, the video gravity
// and the connection's orientation, then scale within that rectangle and turn the point to match
// the orientation. A layer without a connection counts as portrait.
AVCaptureVideoOrientation orientationOf(const AVCaptureVideoPreviewLayer& layer) {
  auto connection = layer.connection();
  return connection ? connection->videoOrientation() : AVCaptureVideoOrientation::Portrait;
}

bool isPortrait(AVCaptureVideoOrientation o) {
  return o == AVCaptureVideoOrientation::Portrait || o == AVCaptureVideoOrientation::PortraitUpsideDown;
}

// The picture position (0…1 across the shown picture, left to right and top to bottom) for a
// camera point, by how the connection turns the sensor picture.
CGPoint shownFromDevice(CGPoint d, AVCaptureVideoOrientation o) {
  switch (o) {
    case AVCaptureVideoOrientation::Portrait: return {1 - d.y, d.x};
    case AVCaptureVideoOrientation::PortraitUpsideDown: return {d.y, 1 - d.x};
    case AVCaptureVideoOrientation::LandscapeRight: return d;
    case AVCaptureVideoOrientation::LandscapeLeft: return {1 - d.x, 1 - d.y};
  }
  return d;
}

// Exact inverse of shownFromDevice, so the two must change together. In portrait, camera point
// (0.2, 0.3) is shown at (0.7, 0.2), and that leads back to (0.2, 0.3).
CGPoint deviceFromShown(CGPoint s, AVCaptureVideoOrientation o) {
  switch (o) {
    case AVCaptureVideoOrientation::Portrait: return {s.y, 1 - s.x};
    case AVCaptureVideoOrientation::PortraitUpsideDown: return {1 - s.y, s.x};
    case AVCaptureVideoOrientation::LandscapeRight: return s;
    case AVCaptureVideoOrientation::LandscapeLeft: return {1 - s.x, 1 - s.y};
  }
  return s;
}

}  // namespace

// Width over height of the unrotated landscape picture. Without a session there is no ratio, and
// pictureRectInLayer then uses the whole bounds.
std::optional<double> pictureAspectRatio(const AVCaptureVideoPreviewLayer& layer) {
  auto session = layer.session();
  if (!session) return std::nullopt;
  return session->sessionPreset() == AVCaptureSessionPresetPhoto ? 4.0 / 3.0 : 16.0 / 9.0;
}

CGRect pictureRectInLayer(const AVCaptureVideoPreviewLayer& layer) {
  CGRect bounds = layer.bounds();
  auto aspect = pictureAspectRatio(layer);
  if (!aspect || layer.videoGravity() == AVLayerVideoGravityResize || bounds.size.width <= 0 ||
      bounds.size.height <= 0)
    return bounds;
  // The picture's shape as shown: a portrait connection stands the landscape picture upright.
  double shownAspect = isPortrait(orientationOf(layer)) ? 1.0 / *aspect : *aspect;
  double fitWidthScale = bounds.size.width / shownAspect;  // height when the width fits exactly
  bool fill = layer.videoGravity() == AVLayerVideoGravityResizeAspectFill;
  bool widthLimited = fitWidthScale <= bounds.size.height;
  CGSize size;
  // Take 300×600 bounds and a portrait 16:9 picture: full width needs a height of 533.3, which
  // fits. Aspect fit gives 300×533.3, starting 33.3 down; aspect fill takes the other branch,
  // 337.5×600, starting at x = -18.75.
  if (widthLimited != fill) size = {bounds.size.width, fitWidthScale};
  else size = {bounds.size.height * shownAspect, bounds.size.height};
  return CGRectMake(bounds.origin.x + (bounds.size.width - size.width) / 2,
                    bounds.origin.y + (bounds.size.height - size.height) / 2, size.width, size.height);
}

CGPoint captureDevicePointOfInterestForPoint(const AVCaptureVideoPreviewLayer& layer, CGPoint pointInLayer) {
  CGRect r = pictureRectInLayer(layer);
  // An empty rectangle would divide by zero, so the centre is returned.
  if (r.size.width <= 0 || r.size.height <= 0) return {0.5, 0.5};
  // Not clamped: a point on the bars beside a fitted picture gives values outside 0…1.
  CGPoint shown{(pointInLayer.x - r.origin.x) / r.size.width, (pointInLayer.y - r.origin.y) / r.size.height};
  return deviceFromShown(shown, orientationOf(layer));
}

CGPoint pointForCaptureDevicePointOfInterest(const AVCaptureVideoPreviewLayer& layer, CGPoint devicePoint) {
  CGRect r = pictureRectInLayer(layer);
  CGPoint shown = shownFromDevice(devicePoint, orientationOf(layer));
  // With aspect fill the result can lie outside the layer, where the picture is cropped.
  return {r.origin.x + shown.x * r.size.width, r.origin.y + shown.y * r.size.height};
}

}  // namespace AVCapturePreviewGeometry
