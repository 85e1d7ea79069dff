// platform/avfoundation/AVCapturePreviewGeometry.h — where the camera's picture lies inside a
// preview layer, and the conversion between the layer's points and the camera's points of
// interest (the unit square of the sensor's landscape picture: (0, 0) top left, (1, 1) bottom
// right, with the device held landscape, home side right).
//
// The picture's shape follows the session preset, as the camera's active format does: the photo
// preset delivers 4:3 pictures, every other preset 16:9. Without a session the picture is taken
// to fill the layer. The layer's connection orientation (portrait without a connection) says how
// the picture is turned on screen, and the video gravity how it is fitted.
#pragma once

#include <optional>

#include "platform/avfoundation/AVCaptureVideoPreviewLayer.h"
#include "platform/graphics/CGGeometry.h"

namespace AVCapturePreviewGeometry {

// The sensor picture's width : height (landscape, > 1) for the layer's session, or nullopt
// without a session.
std::optional<double> pictureAspectRatio(const AVCaptureVideoPreviewLayer& layer);

// The rectangle the picture covers in the layer's coordinates (may reach outside the bounds
// with the aspect-fill gravity).
CGRect pictureRectInLayer(const AVCaptureVideoPreviewLayer& layer);

// The camera point of interest under `pointInLayer`. Points outside the picture give values
// outside 0…1 (nothing is clamped), so callers can tell letterbox bands apart.
CGPoint captureDevicePointOfInterestForPoint(const AVCaptureVideoPreviewLayer& layer, CGPoint pointInLayer);

// The layer point that shows the camera point of interest `devicePoint`.
CGPoint pointForCaptureDevicePointOfInterest(const AVCaptureVideoPreviewLayer& layer, CGPoint devicePoint);

}  // namespace AVCapturePreviewGeometry
