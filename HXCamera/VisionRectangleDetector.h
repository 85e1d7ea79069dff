// HXCamera/VisionRectangleDetector.h — the rectangle request the camera runs on video frames and
// image files, and the choice of the largest rectangle found.
#pragma once

#include <functional>
#include <optional>

#include "HXCamera/Quadrilateral.h"
#include "platform/vision/Vision.h"

class VisionRectangleDetector {
 public:
  VisionRectangleDetector() = delete;  // a namespace for the request, never made

  // Performs the rectangle request on `handler` (an image of `width` × `height` pixels) and calls
  // `completion` synchronously, before returning, with the largest rectangle found in pixels
  // with the origin at the bottom left, or nullopt when performing fails or nothing is found.
  static void completeImageRequest(VNImageRequestHandler& handler, double width, double height,
                                   const std::function<void(std::optional<Quadrilateral>)>& completion);

  // A new rectangle request with the camera's settings (minimum confidence 0.8, at most 15
  // observations, aspect ratio 0.3 to 1.0, quadrature tolerance 30°, minimum size 0.2).
  static VNDetectRectanglesRequestPtr makeRequest(VNDetectRectanglesRequest::CompletionHandler handler = nullptr);

  // One quadrilateral per observation, corners taken as they are.
  static std::vector<Quadrilateral> quadrilaterals(const std::vector<VNRectangleObservation>& observations);
};
