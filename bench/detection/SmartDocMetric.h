// bench/detection/SmartDocMetric.h — the ICDAR 2015 SmartDoc Challenge 1 measure: the Jaccard
// index of the found and the true page, both taken into the page's own frame by the homography
// that maps the true corners onto the page rectangle.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <optional>

// `truth` and `found` are corners in photo pixels (any consistent order of a convex outline);
// `pageSize` the page's own width and height. A missing or degenerate `found` scores 0.
double smartDocJaccard(const std::array<cv::Point2d, 4>& truth,
                       const std::optional<std::array<cv::Point2d, 4>>& found, cv::Size2d pageSize);
