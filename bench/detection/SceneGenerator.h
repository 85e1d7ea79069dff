// bench/detection/SceneGenerator.h — seeded photos of pages for the detection harness: a page
// (document, form, receipt or business card) rendered with cairo/pango, placed by a random
// perspective on a background of one class, lit, blurred, noised, and known corner for corner.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class SceneClass { kDark, kTextured, kWhite, kCluttered, kStack, kOffFrame, kCovered };
inline constexpr int kSceneClassCount = 7;
const char* sceneClassName(SceneClass c);

struct Scene {
  cv::Mat upright;                     // BGR, the photo as a viewer sees it
  std::array<cv::Point2d, 4> corners;  // page corners in `upright` pixels: TL, TR, BR, BL
  cv::Size2d pageSize;                 // the page's own size (its frame for the metric)
  SceneClass sceneClass = SceneClass::kDark;
  int orientation = 0;                 // UIImageOrientation code to store the file with (0–3)
  int jpegQuality = 90;
  std::string pageKind;                // "document", "form", "receipt", "card"
  // Sheets lying under the page (a stack or a pile), in `upright` pixels, TL, TR, BR, BL: paper
  // that is not the page, for training a detector to tell the two apart.
  std::vector<std::array<cv::Point2d, 4>> under;
};

// The scene number `index` of `sceneClass` at `width` × `height`, fully determined by `seed`.
Scene generateScene(uint64_t seed, SceneClass sceneClass, int index, int width, int height);

// The stored pixels for `scene.upright` under `scene.orientation` (so that turning them by the
// orientation gives the upright photo back), as BGR.
cv::Mat storedPixels(const Scene& scene);
