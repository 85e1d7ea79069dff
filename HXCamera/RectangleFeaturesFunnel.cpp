// HXCamera/RectangleFeaturesFunnel.cpp — see RectangleFeaturesFunnel.h.
#include "HXCamera/RectangleFeaturesFunnel.h"

// Filters per-frame outlines through a short history before one reaches the screen. Each new
// detection joins the history, all scores are worked out again, and the best entry is compared
// with the outline shown: a differing one is reported at once, a matching one only after a run of
// matches. State changes and the choice happen under the lock, and the chosen outline is copied
// out so that the callback runs without it.
std::string RectangleFeaturesFunnel::RectangleMatch::description() const {
  return "Matching score: " + std::to_string(matchingScore_) + " - Rectangle: " + rectangleFeature_.description();
}

void RectangleFeaturesFunnel::add(const Quadrilateral& rectangleFeature,
                                  const std::optional<Quadrilateral>& displayed, const Completion& completion) {
  std::optional<std::pair<AddResult, Quadrilateral>> toShow;
  {
    std::lock_guard lock(mutex_);
    rectangles_.push_back(std::make_shared<RectangleMatch>(rectangleFeature));
    // The first two detections are only stored, since there is too little to compare.
    if (static_cast<int>(rectangles_.size()) < minNumberOfRectangles) return;
    if (static_cast<int>(rectangles_.size()) > maxNumberOfRectangles) rectangles_.erase(rectangles_.begin());
    updateRectangleMatches();
    RectangleMatchPtr best = bestRectangle(displayed);
    if (!best) return;
    // With the default threshold of 6, each displayed corner must lie within about 3 units of the
    // best one's in x and in y.
    if (displayed && best->rectangleFeature().isWithin(autoScanMatchingThreshold_, *displayed)) {
      ++currentAutoScanPassCount_;
      // Passes 1 to 35 return silently; the 36th resets the count and reports. A changed outline
      // leaves the count alone.
      if (currentAutoScanPassCount_ <= autoScanThreshold) return;
      currentAutoScanPassCount_ = 0;
      toShow.emplace(AddResult::steadyRefresh, best->rectangleFeature());
    } else {
      toShow.emplace(AddResult::changed, best->rectangleFeature());
    }
  }
  if (toShow && completion) completion(toShow->first, toShow->second);
}

void RectangleFeaturesFunnel::updateRectangleMatches() {
  // Each entry counts itself, so a lone outlier scores 1 and eight agreeing detections score 8
  // each.
  for (auto& r : rectangles_) r->setMatchingScore(1);
  for (size_t i = 0; i < rectangles_.size(); ++i) {
    for (size_t j = i + 1; j < rectangles_.size(); ++j) {
      if (rectangles_[i]->rectangleFeature().isWithin(matchingThreshold, rectangles_[j]->rectangleFeature())) {
        rectangles_[i]->setMatchingScore(rectangles_[i]->matchingScore() + 1);
        rectangles_[j]->setMatchingScore(rectangles_[j]->matchingScore() + 1);
      }
    }
  }
}

RectangleFeaturesFunnel::RectangleMatchPtr RectangleFeaturesFunnel::bestRectangle(
    const std::optional<Quadrilateral>& displayed) const {
  RectangleMatchPtr best;
  // Newest first, so on equal scores the latest detection stays ahead unless only the other one is
  // near the outline on screen.
  for (auto it = rectangles_.rbegin(); it != rectangles_.rend(); ++it) {
    const RectangleMatchPtr& entry = *it;
    if (!best) {
      best = entry;
      continue;
    }
    if (entry->matchingScore() > best->matchingScore()) {
      best = entry;
    } else if (entry->matchingScore() == best->matchingScore() && displayed) {
      if (best->rectangleFeature().isWithin(matchingThreshold, *displayed)) continue;
      if (entry->rectangleFeature().isWithin(matchingThreshold, *displayed)) best = entry;
    }
  }
  return best;
}

std::vector<RectangleFeaturesFunnel::RectangleMatch> RectangleFeaturesFunnel::rectangles() const {
  std::lock_guard lock(mutex_);
  std::vector<RectangleMatch> copy;
  copy.reserve(rectangles_.size());
  for (const auto& r : rectangles_) copy.push_back(*r);
  return copy;
}

int RectangleFeaturesFunnel::currentAutoScanPassCount() const {
  std::lock_guard lock(mutex_);
  return currentAutoScanPassCount_;
}

void RectangleFeaturesFunnel::setCurrentAutoScanPassCount(int count) {
  std::lock_guard lock(mutex_);
  currentAutoScanPassCount_ = count;
}

double RectangleFeaturesFunnel::autoScanMatchingThreshold() const {
  std::lock_guard lock(mutex_);
  return autoScanMatchingThreshold_;
}

void RectangleFeaturesFunnel::setAutoScanMatchingThreshold(double threshold) {
  std::lock_guard lock(mutex_);
  autoScanMatchingThreshold_ = threshold;
}
