// Tests of the smoothing funnel: its window, its thresholds and its tie rule.
#include <gtest/gtest.h>

#include <vector>

#include "HXCamera/RectangleFeaturesFunnel.h"

namespace {

// x and y give the bottom left corner. Changing them moves all four corners by the same amount, so
// the distance between two equal-sized squares is easy to read off.
Quadrilateral square(double x, double y, double side = 100) {
  return {{x, y + side}, {x + side, y + side}, {x + side, y}, {x, y}};
}

// Both vectors grow together, so the same index describes one callback. The callback captures
// this, so the recorder must outlive its use by the funnel.
struct Recorder {
  std::vector<Quadrilateral> shown;
  std::vector<RectangleFeaturesFunnel::AddResult> results;
  RectangleFeaturesFunnel::Completion completion() {
    return [this](RectangleFeaturesFunnel::AddResult r, const Quadrilateral& q) {
      results.push_back(r);
      shown.push_back(q);
    };
  }
};

}  // namespace

TEST(RectangleFeaturesFunnel, WaitsForThreeDetectionsAndKeepsEight) {
  RectangleFeaturesFunnel funnel;
  Recorder rec;
  funnel.add(square(0, 0), std::nullopt, rec.completion());
  funnel.add(square(1, 0), std::nullopt, rec.completion());
  // Two detections are below the minimum of three, so the completion must not have been called.
  EXPECT_TRUE(rec.shown.empty());
  funnel.add(square(2, 0), std::nullopt, rec.completion());
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.results[0], RectangleFeaturesFunnel::AddResult::changed);
  // This brings the total to nine, one more than the window holds, so the square at x = 0 leaves
  // and those at 1 to 8 stay.
  for (int i = 3; i < 9; ++i) funnel.add(square(i, 0), std::nullopt, rec.completion());
  auto kept = funnel.rectangles();
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept.front().rectangleFeature(), square(1, 0));  // the first was dropped
  EXPECT_EQ(kept.back().rectangleFeature(), square(8, 0));
  // The kept squares are at most 7 apart, well inside the 20 to each side that a size of 40
  // allows, so each matches all eight, itself included.
  EXPECT_EQ(kept.front().matchingScore(), 8);  // all eight agree within 40
}

TEST(RectangleFeaturesFunnel, SteadyPageRefreshesOnTheThirtySixthCall) {
  RectangleFeaturesFunnel funnel;
  Recorder rec;
  Quadrilateral shown = square(0, 0);
  // These two calls only fill the window. They stay below three detections, so they do not add to
  // the pass count checked later.
  for (int i = 0; i < 2; ++i) funnel.add(shown, shown, rec.completion());
  ASSERT_TRUE(rec.shown.empty());
  // Calls 1 to 35 with the best detection within 6 of the outline on screen: nothing.
  for (int call = 1; call <= 35; ++call) funnel.add(square(1, 1), shown, rec.completion());
  EXPECT_TRUE(rec.shown.empty());
  EXPECT_EQ(funnel.currentAutoScanPassCount(), 35);
  // The count stands at 35, so this call is the one that triggers the refresh and sets the count
  // back to 0.
  funnel.add(square(1, 1), shown, rec.completion());
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.results[0], RectangleFeaturesFunnel::AddResult::steadyRefresh);
  EXPECT_EQ(funnel.currentAutoScanPassCount(), 0);
}

TEST(RectangleFeaturesFunnel, MovedPageIsShownAtOnceWithoutCounting) {
  RectangleFeaturesFunnel funnel;
  Recorder rec;
  // The offset of 10 exceeds the 3 to each side allowed by a size of 6, so the page counts as
  // moved. The first two calls are silent only because the window is still short.
  for (int i = 0; i < 3; ++i) funnel.add(square(10, 0), square(0, 0), rec.completion());
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0], square(10, 0));
  EXPECT_EQ(funnel.currentAutoScanPassCount(), 0);
}

TEST(RectangleFeaturesFunnel, TiePrefersTheDetectionNearTheOutline) {
  RectangleFeaturesFunnel funnel;
  Recorder rec;
  // Three detections that agree with nobody: each scores 1. The oldest is near the outline.
  Quadrilateral near = square(0, 0), far1 = square(300, 0), far2 = square(600, 0);
  funnel.add(near, std::nullopt, rec.completion());
  funnel.add(far1, std::nullopt, rec.completion());
  // The outline is 10 away from near, inside the 20 allowed by size 40 but outside the 3 allowed
  // by size 6. That makes near win the tie and also has it reported at once instead of counted as
  // steady.
  funnel.add(far2, square(10, 10), rec.completion());  // near agrees within 40, not within 6
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0], near);
  // Without an outline the newest wins the tie.
  RectangleFeaturesFunnel other;
  Recorder rec2;
  other.add(near, std::nullopt, rec2.completion());
  other.add(far1, std::nullopt, rec2.completion());
  other.add(far2, std::nullopt, rec2.completion());
  // All three score 1 again, and with no outline to break the tie the last one added is chosen.
  EXPECT_EQ(rec2.shown.at(0), far2);
}

TEST(RectangleFeaturesFunnel, MatchDescription) {
  RectangleFeaturesFunnel::RectangleMatch m(square(0, 0, 1));
  m.setMatchingScore(3);
  EXPECT_EQ(m.description(),
            "Matching score: 3 - Rectangle: topLeft: (0.0, 1.0), topRight: (1.0, 1.0), bottomRight: (1.0, 0.0), "
            "bottomLeft: (0.0, 0.0)");
}
