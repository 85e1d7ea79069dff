/*
 * Worked examples for the scanner's geometry helpers, using values that floating point holds
 * exactly.
 */
#include <gtest/gtest.h>

#include "HXScanner/HXScannerUtilities.h"

TEST(ScannerUtilities, MapPointBetweenRects) {
  CGPoint p = HXMapPointBetweenRects(CGRectMake(100, 50, 200, 100), CGRectMake(0, 0, 1, 1), CGPointMake(200, 100));
  EXPECT_EQ(p, CGPointMake(0.5, 0.5));
  // The fractions scale the target's size and add its origin: 10 + 0.25 × 400 = 110 and 20 + 1 ×
  // 300 = 320.
  p = HXMapPointBetweenRects(CGRectMake(0, 0, 1, 1), CGRectMake(10, 20, 400, 300), CGPointMake(0.25, 1));
  EXPECT_EQ(p, CGPointMake(110, 320));
}

TEST(ScannerUtilities, AspectFitSize) {
  EXPECT_EQ(HXAspectFitSize(CGSizeMake(400, 300), CGSizeMake(200, 200)), CGSizeMake(200, 150));
  EXPECT_EQ(HXAspectFitSize(CGSizeMake(300, 400), CGSizeMake(200, 200)), CGSizeMake(150, 200));
  // The smaller ratio wins, also when enlarging: min(300/100, 200/100) = 2.
  EXPECT_EQ(HXAspectFitSize(CGSizeMake(100, 100), CGSizeMake(300, 200)), CGSizeMake(200, 200));
}

TEST(ScannerUtilities, LanczosScaleParameters) {
  HXLanczosScale p = HXLanczosScaleParameters(CGSizeMake(400, 300), CGSizeMake(200, 150));
  EXPECT_FLOAT_EQ(p.scale, 0.5f);
  EXPECT_FLOAT_EQ(p.aspectRatio, 1.0f);
  // Scale is the height ratio, 150/300 = 0.5; aspectRatio is the extra width factor, (300/400)/0.5
  // = 1.5.
  p = HXLanczosScaleParameters(CGSizeMake(400, 300), CGSizeMake(300, 150));
  EXPECT_FLOAT_EQ(p.scale, 0.5f);
  EXPECT_FLOAT_EQ(p.aspectRatio, 1.5f);
}
