// bench/detection/BenchSupport.h — shared pieces of the detection harness and benchmark.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <string>

#include "bench/detection/SceneGenerator.h"
#include "platform/graphics/Bitmap.h"

// The scene's stored pixels written as a JPEG file with its EXIF orientation. False on failure.
bool writeSceneJPEG(const Scene& scene, const std::string& path);
// A BGR picture as an opaque bitmap.
BitmapPtr bitmapFromBGR(const cv::Mat& bgr);
// The textbook pipeline (grey, blur, Canny, largest 4-point contour by approxPolyDP) on an upright
// BGR picture, reduced to 500 pixels on its longer side; corners in the picture's pixels.
std::optional<std::array<cv::Point2d, 4>> textbookDetect(const cv::Mat& bgr);
