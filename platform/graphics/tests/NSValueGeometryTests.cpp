// Boxed points and outlines: what the readers accept and refuse.
#include <gtest/gtest.h>

#include "platform/graphics/NSValue+CGGeometry.h"

TEST(NSValueGeometry, FourPointsRoundTripAndOtherFormsAreRefused) {
  const std::array<CGPoint, 4> points{{{0.1, 0.2}, {0.9, 0.2}, {0.9, 0.8}, {0.1, 0.8}}};
  // Compared exactly, so boxing and reading back must not alter a coordinate or the order of the
  // corners.
  EXPECT_EQ(NSValueFourPointsFromArray(PlistValue(NSValueArrayWithFourPoints(points))), points);

  auto pairs = PlistArray{};
  // The same four points with each one as an [x, y] array, so only the form differs from the
  // accepted value.
  for (const auto& p : points) pairs.push_back(PlistArray{PlistValue(p.x), PlistValue(p.y)});
  PlistArray three(NSValueArrayWithFourPoints(points));
  three.pop_back();
  PlistArray missingY(NSValueArrayWithFourPoints(points));
  // Four entries remain and only the third lacks y, so the reader has to check each point, not
  // just the count.
  missingY[2] = PlistDictionary{{"x", 0.5}};
  struct Case {
    const char* name;
    PlistValue value;
  } refused[] = {{"[x, y] pairs", pairs}, {"three points", three}, {"a point without y", missingY},
                 {"not an array", PlistValue(std::string("corners"))}};
  for (const auto& c : refused) EXPECT_FALSE(NSValueFourPointsFromArray(c.value)) << c.name;

  // Whole numbers read back as reals.
  EXPECT_EQ(NSValueCGPointValue(PlistDictionary{{"x", PlistValue(long{1})}, {"y", PlistValue(long{0})}}),
            (CGPoint{1, 0}));
  EXPECT_EQ(NSValueCGSizeValue(NSValueWithCGSize({8.5, 11})), (CGSize{8.5, 11}));
}
