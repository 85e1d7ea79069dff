// bench/detection/BenchSupport.h — shared pieces of the detection harness and benchmark.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "bench/detection/SceneGenerator.h"
#include "platform/graphics/Bitmap.h"

// Scene `index` of class number `cls` of the first generator (SceneGenerator), or of the second
// (FieldScenes) when `second`, for `seed`: `width` × `height` for the first, longer side near the
// larger of the two for the second.
Scene generateSceneOf(bool second, uint64_t seed, int cls, int index, int width, int height);
// The name of class number `cls` of the first or the second generator.
const char* sceneClassNameOf(bool second, int cls);

// Runs `job(0)` … `job(count − 1)` on `threads` threads, each taking the next number not yet
// taken, and returns when all are done.
void runJobs(unsigned threads, size_t count, const std::function<void(size_t)>& job);

// The scene's stored pixels written as a JPEG file with its EXIF orientation. False on failure.
bool writeSceneJPEG(const Scene& scene, const std::string& path);
// A BGR picture as an opaque bitmap.
BitmapPtr bitmapFromBGR(const cv::Mat& bgr);
// The textbook pipeline (grey, blur, Canny, largest 4-point contour by approxPolyDP) on an upright
// BGR picture, reduced to 500 pixels on its longer side; corners in the picture's pixels.
std::optional<std::array<cv::Point2d, 4>> textbookDetect(const cv::Mat& bgr);
