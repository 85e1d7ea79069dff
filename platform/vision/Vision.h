// platform/vision/Vision.h — the platform's image-analysis requests, limited to the rectangle
// request the camera uses: a request with its settings, an image request handler over a video
// frame, a bitmap or an image file, and the rectangle observations it yields.
//
// Coordinates of an observation are normalised to the image (0…1 on both axes) with the origin
// at the bottom left. For a handler made on a file, "the image" is the upright picture: the
// file's EXIF orientation is applied before detection, so corners always describe what a viewer
// sees.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGGeometry.h"

inline constexpr const char* kVNErrorDomain = "com.apple.Vision";
enum : long {
  VNErrorInvalidImage = 5,         // the image could not be read or decoded
  VNErrorInvalidArgument = 14,     // a setting outside its range
};

// One rectangle found in an image (normalised coordinates, origin bottom left).
struct VNRectangleObservation {
  CGPoint topLeft;
  CGPoint topRight;
  CGPoint bottomRight;
  CGPoint bottomLeft;
  CGRect boundingBox;     // smallest axis-aligned rectangle holding the four corners
  float confidence = 0;   // 0…1
};

class VNDetectRectanglesRequest;
using VNDetectRectanglesRequestPtr = std::shared_ptr<VNDetectRectanglesRequest>;

// Finds rectangles (pages, cards, receipts) in an image.
class VNDetectRectanglesRequest {
 public:
  // Called when the request has been performed: the request itself, and the error that stopped
  // it (nullopt on success).
  using CompletionHandler = std::function<void(VNDetectRectanglesRequest&, const std::optional<NSError>&)>;

  VNDetectRectanglesRequest() = default;
  explicit VNDetectRectanglesRequest(CompletionHandler handler) : handler_(std::move(handler)) {}

  // Shortest over longest side accepted, 0…1 (defaults 0.5 and 0.5, as the platform).
  float minimumAspectRatio() const { return minimumAspectRatio_; }
  void setMinimumAspectRatio(float v) { minimumAspectRatio_ = v; }
  float maximumAspectRatio() const { return maximumAspectRatio_; }
  void setMaximumAspectRatio(float v) { maximumAspectRatio_ = v; }
  // Largest deviation of a corner angle from 90°, 0…45 (default 30).
  float quadratureTolerance() const { return quadratureTolerance_; }
  void setQuadratureTolerance(float v) { quadratureTolerance_ = v; }
  // Shortest side as a fraction of the image's smaller dimension, 0…1 (default 0.2).
  float minimumSize() const { return minimumSize_; }
  void setMinimumSize(float v) { minimumSize_ = v; }
  // Results below this confidence are left out, 0…1 (default 0).
  float minimumConfidence() const { return minimumConfidence_; }
  void setMinimumConfidence(float v) { minimumConfidence_ = v; }
  // At most this many results; 0 means no limit (default 1).
  int maximumObservations() const { return maximumObservations_; }
  void setMaximumObservations(int v) { maximumObservations_ = v; }

  // The observations of the last perform, best confidence first; nullopt before a perform and
  // after a failed one.
  const std::optional<std::vector<VNRectangleObservation>>& results() const { return results_; }

  // ---- used by VNImageRequestHandler ----
  // Runs the request on an upright picture (and its larger rendering `detail`, for corner
  // accuracy), stores the results and calls the completion handler. Fails with
  // VNErrorInvalidArgument for settings out of range.
  Result<void> performOnPicture(const Bitmap& picture, const Bitmap& detail);
  // Records a failure of the handler (unreadable image) and calls the completion handler.
  void fail(const NSError& error);

 private:
  CompletionHandler handler_;
  float minimumAspectRatio_ = 0.5f;
  float maximumAspectRatio_ = 0.5f;
  float quadratureTolerance_ = 30.0f;
  float minimumSize_ = 0.2f;
  float minimumConfidence_ = 0.0f;
  int maximumObservations_ = 1;
  std::optional<std::vector<VNRectangleObservation>> results_;
};

// Holds one image and performs requests on it, synchronously on the caller's thread.
class VNImageRequestHandler {
 public:
  // A video frame or a bitmap (shared, not copied), taken as upright.
  explicit VNImageRequestHandler(CGImageRef picture);
  // An image file (JPEG or PNG, sniffed from the bytes). Nothing is read until a perform.
  explicit VNImageRequestHandler(URL url);

  // Performs each request in order. Fails with VNErrorInvalidImage when the image cannot be
  // read (the requests' completion handlers get the same error), or with the first request's
  // own failure.
  Result<void> performRequests(const std::vector<VNDetectRectanglesRequestPtr>& requests);

 private:
  Result<void> load();
  CGImageRef picture_;  // the upright image as given or decoded (reduced for large files)
  CGImageRef detail_;   // a larger rendering for corner refinement; may equal picture_
  std::optional<URL> url_;
};
