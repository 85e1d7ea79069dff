// HXCamera/RectangleFeaturesFunnel.h — turns the noisy stream of per-frame page detections into
// a steady outline: it keeps the last detections, scores each by how many others agree with it,
// and hands on the best one when it differs from the outline on screen (or, for a steady page,
// every 36th frame).
//
// The funnel is fed on the video queue while the pass count is reset from the main queue, so
// every access to its state takes the funnel's own lock; completions run after the lock is
// released, so they may call back into the funnel.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HXCamera/Quadrilateral.h"
#include "platform/foundation/NSObject.h"

class RectangleFeaturesFunnel {
 public:
  // One recent detection and how many recent detections agree with it.
  class RectangleMatch : public NSObject {
   public:
    explicit RectangleMatch(const Quadrilateral& rectangleFeature) : rectangleFeature_(rectangleFeature) {}
    RectangleMatch() = delete;

    const Quadrilateral& rectangleFeature() const { return rectangleFeature_; }
    int matchingScore() const { return matchingScore_; }
    void setMatchingScore(int score) { matchingScore_ = score; }
    // "Matching score: N - Rectangle: " followed by the quadrilateral's description.
    std::string description() const;

   private:
    const Quadrilateral rectangleFeature_;
    int matchingScore_ = 0;
  };
  using RectangleMatchPtr = std::shared_ptr<RectangleMatch>;

  // Why a detection was handed on: the page moved or changed (or nothing was shown yet), or a
  // steady page's outline was refreshed after the steady-call threshold.
  enum class AddResult { changed, steadyRefresh };

  using Completion = std::function<void(AddResult, const Quadrilateral&)>;

  static constexpr int maxNumberOfRectangles = 8;
  static constexpr int minNumberOfRectangles = 3;
  static constexpr double matchingThreshold = 40.0;
  static constexpr int autoScanThreshold = 35;

  RectangleFeaturesFunnel() = default;
  RectangleFeaturesFunnel(const RectangleFeaturesFunnel&) = delete;
  RectangleFeaturesFunnel& operator=(const RectangleFeaturesFunnel&) = delete;

  // Adds a detection (in the detections' pixel units) and, when one is to be shown, calls
  // `completion` once, synchronously, with the detection to show. `currentlyDisplayedRectangle`
  // is the outline on screen, if any.
  void add(const Quadrilateral& rectangleFeature, const std::optional<Quadrilateral>& currentlyDisplayedRectangle,
           const Completion& completion);

  // A copy of the recent detections with their scores, oldest first.
  std::vector<RectangleMatch> rectangles() const;
  int currentAutoScanPassCount() const;
  void setCurrentAutoScanPassCount(int count);
  double autoScanMatchingThreshold() const;
  void setAutoScanMatchingThreshold(double threshold);

 private:
  // Both run with mutex_ held.
  void updateRectangleMatches();
  RectangleMatchPtr bestRectangle(const std::optional<Quadrilateral>& currentlyDisplayedRectangle) const;

  mutable std::mutex mutex_;  // guards rectangles_, currentAutoScanPassCount_, autoScanMatchingThreshold_
  std::vector<RectangleMatchPtr> rectangles_;
  int currentAutoScanPassCount_ = 0;
  double autoScanMatchingThreshold_ = 6.0;
};
