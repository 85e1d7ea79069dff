/*
 * Pins down the conventions that drawing code builds on: the order in which transforms combine,
 * the direction of rotation, and how rectangles are rounded and transformed. Results involving
 * rotation are compared within a small tolerance, since π/2 has no exact double; whole-number
 * results are compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/CGGeometry.h"

namespace {

void expectPoint(CGPoint p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
}

}  // namespace

TEST(CGAffineTransform, NewOperationActsOnThePointFirst) {
  // scale built first, translate added after: the point is translated, then scaled.
  const auto t = CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 2), 3, 0);
  // (1 + 3) × 2 = 8; scaling first would give 1 × 2 + 3 = 5.
  expectPoint(CGPointApplyAffineTransform({1, 0}, t), 8, 0);
  // Concat(t1, t2) applies t1 first.
  const auto c = CGAffineTransformConcat(CGAffineTransformMakeTranslation(3, 0), CGAffineTransformMakeScale(2, 2));
  EXPECT_EQ(c, t);
}

TEST(CGAffineTransform, RotationIsAnticlockwiseInYUpSpace) {
  expectPoint(CGPointApplyAffineTransform({1, 0}, CGAffineTransformMakeRotation(M_PI_2)), 0, 1);
  // translate (h, 0) then rotate +π/2 maps (x, y) to (h − y, x).
  const auto t = CGAffineTransformRotate(CGAffineTransformTranslate(CGAffineTransformIdentity, 300, 0), M_PI_2);
  expectPoint(CGPointApplyAffineTransform({10, 20}, t), 280, 10);
}

TEST(CGAffineTransform, InvertUndoesAndSingularStaysUnchanged) {
  const auto t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(5, -7), 0.3);
  expectPoint(CGPointApplyAffineTransform(CGPointApplyAffineTransform({2, 3}, t), CGAffineTransformInvert(t)), 2, 3);
  const auto singular = CGAffineTransformMakeScale(0, 1);
  // A zero x scale makes the determinant 0, so no inverse exists and the input comes back.
  EXPECT_EQ(CGAffineTransformInvert(singular), singular);
}

TEST(CGRect, IntegralExpandsOutward) {
  // The edges are rounded, not the size: y runs from 1.2 to 4.1, widened to 1 and 5, so the height
  // is 4 although 2.9 alone would round up to 3.
  EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, 1.2, 2.0, 2.9)), CGRectMake(0, 1, 3, 4));
  EXPECT_EQ(CGRectIntegral(CGRectMake(-0.5, -0.5, 1, 1)), CGRectMake(-1, -1, 2, 2));
}

TEST(CGRect, ApplyTransformGivesBoundingBox) {
  const auto r = CGRectApplyAffineTransform(CGRectMake(0, 0, 4, 2), CGAffineTransformMakeRotation(M_PI_2));
  // The corner (4, 2) turns to (−2, 4), so the box spans x −2 to 0 and y 0 to 4.
  EXPECT_NEAR(r.origin.x, -2, 1e-9);
  EXPECT_NEAR(r.size.width, 2, 1e-9);
  EXPECT_NEAR(r.size.height, 4, 1e-9);
}
