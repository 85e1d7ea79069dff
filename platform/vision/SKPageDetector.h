// platform/vision/SKPageDetector.h — the one page-quadrilateral detector behind the platform's
// rectangle request (VNDetectRectanglesRequest) and the still-image rectangle detector
// (CIDetector). Classical methods only: colour gradients on a text-suppressed reduced picture,
// oriented line voting at two scales, quadrilaterals from line pairs scored by the edge support
// along their sides and the contrast across them, and sides re-fitted on the full-resolution
// picture.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CGGeometry.h"

// What a rectangle may look like to be reported (the rectangle request's settings).
struct SKPageDetectorSettings {
  // Shortest side over longest side (averaged opposite sides), both inclusive, 0…1.
  double minimumAspectRatio = 0.3;
  double maximumAspectRatio = 1.0;
  // Largest deviation of any corner angle from 90°, in degrees (0…45).
  double quadratureTolerance = 30.0;
  // Shortest side as a fraction of the picture's smaller dimension (0…1).
  double minimumSize = 0.2;
  // Smallest area as a share of the picture's (0…1).
  double minimumArea = 0.0;
  // Results below this confidence are dropped (0…1).
  double minimumConfidence = 0.0;
  // At most this many results (0: no limit).
  int maximumObservations = 1;
  // A single picture with time to spare, where "none" is an answer (the whole picture is then
  // the page): more lines are weighed, and a side with the same material on both sides (paper on
  // paper, desk on desk: a box of the page's print, or an outline closed by the desk's texture)
  // costs a quadrilateral confidence. That keeps boxes of print from standing in for the page,
  // at the price of some top pages of a pile of the same paper, whose border over the page
  // below is only a shadow line.
  bool stillImage = false;
  // Another judge's opinion of a quadrilateral (corners in pixels of the picture detected on,
  // clockwise from any corner), 0…1: a candidate loses `guideWeight` times what it falls short
  // of 1. None by default.
  std::function<double(const std::array<CGPoint, 4>&)> guide = nullptr;
  double guideWeight = 0;
};

// What the scanner asks of a still image it was given without corners: any page of at least
// 5 % of the picture's area and any aspect ratio from 0.15 up, the one best page, and nothing
// when no outline is convincing (a page filling the picture has none: the whole picture is
// then the page).
SKPageDetectorSettings SKStillImageSettings();

// One found page: corners in pixels of the picture given, origin at the top left, y down, in the
// order top-left, top-right, bottom-right, bottom-left as seen in that picture. A corner may lie
// slightly outside the picture when the page does (it is where the page's sides meet).
struct SKDetectedPage {
  std::array<CGPoint, 4> corners;
  double confidence = 0;  // 0…1: how well the sides are supported by the picture's edges
};

// Finds pages in `picture` (kRGBX, kRGBA or kGray; the alpha byte is ignored). Results are
// sorted by confidence, best first; no result overlaps a better one, so several results are
// separate objects (two cards side by side), never a page and the pile it lies on. An empty
// vector when nothing qualifies; never fails otherwise.
//
// Limits: the search runs on the picture reduced by the whole factor f = max(1, round(longer
// side / 420)), and a reduced picture narrower or lower than 16 pixels gives an empty vector:
// any picture under 16 pixels either way, and a long strip (10000 × 100 reduces to 416 × 4).
// Beyond one pass over every pixel for the reduction, the time spent grows with the reduced
// picture, which stays near 420 pixels on its longer side, and with the length of the sides
// sampled on the full one. `picture` is only read and must not change during the call.
//
// Re-entrancy: calls share no state (the tables built on the first call are never changed), so
// several threads may detect at once, on the same picture too. `settings.guide` is called on the
// calling thread during the call, any number of times; settings shared by several threads need
// a guide that is safe to call from each. Within a call OpenCV may spread work over its own
// worker threads (cv::setNumThreads); the result does not depend on how many.
std::vector<SKDetectedPage> SKDetectPages(const Bitmap& picture, const SKPageDetectorSettings& settings);

// The same, detecting on `picture` and re-fitting the sides on `detail`, a larger rendering of
// the same picture (the full-resolution frame when `picture` is a reduced one). Corners are in
// `detail`'s pixels. `detail` may be `picture` itself. Limits and re-entrancy as SKDetectPages;
// `detail` too is only read.
std::vector<SKDetectedPage> SKDetectPagesWithDetail(const Bitmap& picture, const Bitmap& detail,
                                                    const SKPageDetectorSettings& settings);

// Re-fits the four sides of a quadrilateral found elsewhere (corners in `detail`'s pixels,
// clockwise as above) on `detail`: each side is searched within a band that grows with
// `uncertainty` (how many detail pixels the corners may be off, at least 2) for the strongest
// step across it, and a corner moves only where two refitted sides meet near it. Corners whose
// sides find no clear step stay where they were. `corners` must be a convex quadrilateral
// whose sides are longer than a pixel: a side of no length has no direction to search across.
// Re-entrant; `detail` is only read.
std::array<CGPoint, 4> SKRefinePageCorners(const Bitmap& detail, const std::array<CGPoint, 4>& corners,
                                           double uncertainty);
