// platform/vision/SKCornerRefiner.h — a second small network that looks again at each corner of
// a page already found: a square patch of the picture around the corner, turned so that the page
// lies towards its lower right, is read by the network, which answers with a heat map of where
// the top page's own corner lies in the patch. It was trained (tools/detector_training) on the
// corners the still path finds, so that it moves a corner taken from a sheet under the page, or
// from a pile's outline, to the corner of the sheet on top: there the sides of the sheets below
// end at the top sheet's border, while the top sheet's own sides run on.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGGeometry.h"

namespace cv {
class Mat;
}

enum : long {
  SKCornerRefinerUnreadableModel = 1,  // missing, not ONNX, or not a network OpenCV can run
  SKCornerRefinerUnexpectedModel = 2,  // runs, but does not answer with one square heat map a patch
};
inline constexpr const char* kSKCornerRefinerErrorDomain = "SKCornerRefinerErrorDomain";

// Side of the square patch the network reads, in patch pixels.
inline constexpr int kSKCornerPatchSide = 96;

// Where a corner's patch lies in the picture: picture point = corner + scale × R(angle) ×
// (patch point − centre), centre the patch's middle ((side − 1) / 2 in both axes).
struct SKCornerPatchFrame {
  CGPoint corner{};
  double scale = 1;  // picture pixels per patch pixel
  double angle = 0;  // radians
  CGPoint toPicture(CGPoint patch) const;
  CGPoint toPatch(CGPoint picture) const;
};

// The frame of corner `i` of `corners` (clockwise from the top left, picture pixels): centred on
// it, the page's inside towards the patch's lower right (the corner's bisector along the
// patch's diagonal), covering a span proportional to the two sides that meet there.
SKCornerPatchFrame SKCornerPatchFrameOf(const std::array<CGPoint, 4>& corners, int i);

// The patch of `picture` in `frame`: kSKCornerPatchSide² pixels, 8-bit RGB (cv::Mat CV_8UC3),
// area-averaged where the frame reduces the picture; black beyond the picture's border.
cv::Mat SKCornerPatch(const Bitmap& picture, const SKCornerPatchFrame& frame);

class SKCornerRefiner {
 public:
  // The network in the ONNX file at `path`, checked on blank patches as the segmenter is.
  static Result<std::shared_ptr<SKCornerRefiner>> load(const std::string& path);
  ~SKCornerRefiner();

  // Each corner of `corners` (picture pixels, clockwise from the top left) where the network
  // places it, read from its heat map near the peak. nullopt when the network does not run (the
  // process is ending, or out of memory). Safe to call from several threads.
  std::optional<std::array<CGPoint, 4>> refine(const Bitmap& picture, const std::array<CGPoint, 4>& corners) const;

 private:
  struct Network;
  SKCornerRefiner();
  std::unique_ptr<Network> network_;
  int mapSize_ = 0;
};
