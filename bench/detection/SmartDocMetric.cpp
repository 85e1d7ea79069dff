// bench/detection/SmartDocMetric.cpp — see SmartDocMetric.h.
#include "bench/detection/SmartDocMetric.h"

#include <opencv2/imgproc.hpp>

#include <vector>

// Scores a found quad by overlap in the page's own frame, where perspective no longer gives near
// parts more weight. The homography that takes `truth` to the page rectangle also carries the
// found corners, and the result is intersection over union. `truth` must run TL, TR, BR, BL.
double smartDocJaccard(const std::array<cv::Point2d, 4>& truth,
                       const std::optional<std::array<cv::Point2d, 4>>& found, cv::Size2d pageSize) {
  if (!found) return 0;
  std::vector<cv::Point2f> src, page{{0, 0},
                                     {static_cast<float>(pageSize.width), 0},
                                     {static_cast<float>(pageSize.width), static_cast<float>(pageSize.height)},
                                     {0, static_cast<float>(pageSize.height)}};
  for (auto& p : truth) src.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  cv::Mat H = cv::getPerspectiveTransform(src, page);
  std::vector<cv::Point2f> f, warped;
  for (auto& p : *found) f.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  // A point behind the true page's plane (w ≤ 0) cannot be compared: score 0.
  for (auto& p : f) {
    double w = H.at<double>(2, 0) * p.x + H.at<double>(2, 1) * p.y + H.at<double>(2, 2);
    if (w <= 0) return 0;
  }
  cv::perspectiveTransform(f, warped, H);
  std::vector<cv::Point2f> hull;
  cv::convexHull(warped, hull);
  if (hull.size() < 3) return 0;
  double foundArea = cv::contourArea(warped);
  // A crossed or dented ring has less area than its hull; the tolerance absorbs rounding.
  if (std::abs(cv::contourArea(hull) - foundArea) > 1e-3 * (cv::contourArea(hull) + 1)) return 0;  // not convex
  std::vector<cv::Point2f> inter;
  double common = cv::intersectConvexConvex(hull, page, inter, true);
  double pageArea = pageSize.width * pageSize.height;
  // A find of 900000 wholly inside a page of 1000000 scores 0.9.
  double uni = pageArea + foundArea - common;
  return uni > 0 ? common / uni : 0;
}
