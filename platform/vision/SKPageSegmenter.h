// platform/vision/SKPageSegmenter.h — a small learned network that marks the page in a photo,
// run through OpenCV's DNN module, and the page's quadrilateral read from its mask and fitted to
// the picture's own edges. It was trained on generated photos (tools/detector_training) to mark
// the page on top only — not the clutter beside it, nor the pages under it — so it holds where
// the line-based detector has to guess from edges alone: a white page on a pale cloth, the top
// page of a pile, a page among other rectangles.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/vision/SKCornerRefiner.h"
#include "platform/vision/SKPageDetector.h"

enum : long {
  SKPageSegmenterUnreadableModel = 1,  // missing, not ONNX, or not a network OpenCV can run
  SKPageSegmenterUnexpectedModel = 2,  // runs, but does not answer with one square mask
};
inline constexpr const char* kSKPageSegmenterErrorDomain = "SKPageSegmenterErrorDomain";

class SKPageSegmenter {
 public:
  // The network in the ONNX file at `path`. It is run once on a blank picture to check that it
  // answers with one square probability map; an error naming the file otherwise.
  static Result<std::shared_ptr<SKPageSegmenter>> load(const std::string& path);
  // Loads the network code (once; later calls return at once). OpenCV's network code cannot be
  // loaded while the process ends, so a screen that reads a network on a worker calls this first
  // on the main thread, whose return is what ends the process.
  static void loadNetworkCode();
  ~SKPageSegmenter();

  // Side of the square picture the network reads (the photo is stretched to it).
  int inputSize() const { return inputSize_; }
  // Side of the square probability map it answers with.
  int maskSize() const { return maskSize_; }

  // The page's probability (0…1) per cell of the maskSize() × maskSize() map over `picture`
  // stretched to a square, row by row. Safe to call from several threads (one network runs at a
  // time); empty once the process is ending.
  std::vector<float> probability(const Bitmap& picture) const;

  // The page the network sees, with its sides re-fitted on `picture`, corners in its pixels
  // (top-left, top-right, bottom-right, bottom-left); nullopt when it marks no page of at least
  // `minimumArea` of the picture, or marks the whole picture (the page fills it).
  // `confidence` is how well the quadrilateral covers the marked area.
  std::optional<SKDetectedPage> findPage(const Bitmap& picture, double minimumArea) const;

 private:
  struct Network;
  SKPageSegmenter();
  std::unique_ptr<Network> network_;
  int inputSize_ = 0, maskSize_ = 0;
};

// The page of a probability map (`size` × `size`, row by row) over a picture of `width` ×
// `height` stretched to the map: the largest marked region's outline reduced to four sides
// (sides that run along the picture's border, where the page is cut by the frame, are left out
// and the page's own sides extended to meet), corners in the picture's pixels, unrefined.
// nullopt when the largest region is under `minimumArea` of the picture or covers nearly all
// of it. `coverage` receives the intersection over union of the quadrilateral and the region.
std::optional<std::array<CGPoint, 4>> SKPageQuadFromMask(const std::vector<float>& probability, int size, int width,
                                                         int height, double minimumArea, double* coverage = nullptr);

// The still image's page: the line-based detector's best page where the network's mask agrees
// with it (its corners are the more exact); else the network's page when four sides describe
// its marked region well, or when the line-based page lies inside that region and is at most half
// its size (something printed on the page); none when the network marks the whole picture; else
// the line-based page (also when the network marks no page). The network's map also weighs the
// line-based detector's outlines (SKPageDetectorSettings::guide) where it marks a page. The
// line-based detector alone when `segmenter` is null. With a `refiner`, the page's corners are
// then looked at again, each in its own patch (twice), and the sides fitted to the picture's
// edges near them; the page stands as it was if the refined corners cross or collapse. Settings as for
// SKDetectPages (at most one result). The line detector and the network run side by side on the
// global queue while the caller waits, so the caller must not be a thread those blocks wait for.
std::vector<SKDetectedPage> SKDetectPagesLearned(const Bitmap& picture, const SKPageDetectorSettings& settings,
                                                 const SKPageSegmenter* segmenter,
                                                 const SKCornerRefiner* refiner = nullptr);
