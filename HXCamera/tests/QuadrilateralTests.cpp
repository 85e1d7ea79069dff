// Tests of the page outline value and the choice of the largest outline.
#include <gtest/gtest.h>

#include <cmath>

#include "HXCamera/Quadrilateral.h"

namespace {
// A square of side 10 with the origin at the bottom left. The corners are listed as top left, top
// right, bottom right, bottom left.
const Quadrilateral kSquare{{0, 10}, {10, 10}, {10, 0}, {0, 0}};
}

TEST(Quadrilateral, PrintsEveryCornerWithOneNumberRule) {
  // The values cover whole numbers, which gain ".0", fractions, a negative, very small and very
  // large numbers in exponent form, and a ten-digit number that stays written out.
  Quadrilateral q{{1, 2.5}, {0.1, -3}, {1e-5, 1e20}, {0, 1765432100}};
  EXPECT_EQ(q.description(),
            "topLeft: (1.0, 2.5), topRight: (0.1, -3.0), bottomRight: (1e-05, 1e+20), bottomLeft: (0.0, 1765432100.0)");
}

TEST(Quadrilateral, EqualityIsExact) {
  Quadrilateral a = kSquare, b = kSquare;
  EXPECT_EQ(a, b);
  // This is the smallest step above zero, so a comparison with even a tiny tolerance would fail
  // the test.
  b.bottomLeft.y = std::nextafter(0.0, 1.0);
  EXPECT_NE(a, b);
}

TEST(Quadrilateral, IsWithinUsesHalfOpenSquares) {
  // A size of 40 allows each offset from -20 up to but not including 20. Hence -20 passes while 20
  // and -20.01 do not.
  struct Case {
    double dx, dy;
    bool within;
  } cases[] = {{19.9, -20, true}, {20, 0, false}, {-20, 0, true}, {0, 19.99, true}, {0, -20.01, false}};
  for (const Case& c : cases) {
    Quadrilateral moved = kSquare;
    // Only one corner moves, so a single corner out of range is enough to reject the whole
    // outline.
    moved.topRight.x += c.dx;
    moved.topRight.y += c.dy;
    EXPECT_EQ(kSquare.isWithin(40, moved), c.within) << c.dx << ", " << c.dy;
  }
}

TEST(Quadrilateral, BiggestPicksTheLargestPerimeterAndTheFirstOfEquals) {
  EXPECT_FALSE(biggest({}));
  // Moving the square keeps its perimeter at 40, which makes a tie, while scaling by 2 gives 80
  // and wins wherever it stands in the list.
  Quadrilateral shifted = kSquare.applying(CGAffineTransformMakeTranslation(5, 5));
  Quadrilateral larger = kSquare.applying(CGAffineTransformMakeScale(2, 2));
  EXPECT_EQ(*biggest({kSquare, shifted}), kSquare);
  EXPECT_EQ(*biggest({shifted, kSquare}), shifted);
  EXPECT_EQ(*biggest({kSquare, larger, shifted}), larger);
}

TEST(Quadrilateral, ApplyingMovesEveryCorner) {
  Quadrilateral q = kSquare.applying(CGAffineTransformMakeScale(2, 3));
  EXPECT_EQ(q, (Quadrilateral{{0, 30}, {20, 30}, {20, 0}, {0, 0}}));
}
