/*
 * Checks the lookups that turn a paper size, processing option or button index into inches, labels
 * and black and white levels. The table-driven tests use non-fatal EXPECT checks and stream the
 * input, so one run reports every failing row. The tests share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "HXScanner/HXDefaultPaperSizeController.h"
#include "HXScanner/HXProcessingOption.h"
#include "HXScanner/HXProcessingOptionsController.h"
#include "HXScanner/HXScanLevelsControl.h"

// Sizes 7 and 8 fix only the width and report height 0, so callers must not divide by the height
// unchecked.
TEST(PaperSize, SizesInInches) {
  struct Case {
    int size;
    double width, height;
  } cases[] = {{0, 0, 0},      {1, 8.5, 11},  {2, 8.3, 11.7},  {3, 8.5, 14},  {4, 5.8, 8.3},  {5, 11.7, 16.5},
               {6, 2.0, 3.5},  {7, 2.25, 0},  {8, 3.125, 0},   {9, 0, 0},     {-1, 0, 0}};
  for (const Case& c : cases) {
    CGSize s = HXDefaultPaperSizeController::sizeForSize(c.size);
    EXPECT_EQ(s.width, c.width) << c.size;
    EXPECT_EQ(s.height, c.height) << c.size;
  }
}

// An aspect above 1 is matched as a sideways page: 1 / 1.3 = 0.769, within 5 % of Letter's 0.773.
// An aspect of 0.70 must give 2 (0.709) although size 4 (0.699) is nearer, so a plain nearest
// match over all sizes would fail.
TEST(PaperSize, ClosestSizeForAspect) {
  struct Case {
    double aspect;
    int size;
  } cases[] = {{0.74, 1}, {0.70, 2}, {0.60, 3}, {1.0, 0}, {1.3, 1}, {8.5 / 11, 1}, {8.3 / 11.7, 2},
               {0, 0},    {NAN, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(HXDefaultPaperSizeController::closestSizeForAspect(c.aspect), c.size) << c.aspect;
  }
  // Both bounds are strict: exactly 5 % below Letter is no Letter (it falls to A4 instead).
  const double letter = HXDefaultPaperSizeController::aspectForSize(1);
  EXPECT_NE(HXDefaultPaperSizeController::closestSizeForAspect(0.95 * letter), 1);
}

TEST(PaperSize, LabelsComeFromTheScannerTable) {
  EXPECT_EQ(HXDefaultPaperSizeController::labelForSize(1), "Letter");
  EXPECT_EQ(HXDefaultPaperSizeController::labelForSize(0), "Auto");
  EXPECT_EQ(HXDefaultPaperSizeController::labelForSize(9), HXDefaultPaperSizeController::labelForSize(-3));
  EXPECT_EQ(HXDefaultPaperSizeController::labelForSize(9), "None");
}

TEST(ProcessingOptions, LabelsAndStoredValues) {
  EXPECT_EQ(HXProcessingOptionsController::labelForOption(0), "Document");
  EXPECT_EQ(HXProcessingOptionsController::labelForOption(2), "Black & White");
  EXPECT_EQ(HXProcessingOptionsController::labelForOption(-1), "Processing Unset");
  EXPECT_FALSE(HXProcessingOptionsController::labelForOption(7));

  // Stored values from -1 to 6 come back unchanged, and those outside fall back to 0; 1L << 40
  // needs a 64-bit long.
  struct Case {
    long stored;
    int option;
  } cases[] = {{-1, -1}, {0, 0}, {6, 6}, {7, 0}, {-2, 0}, {1L << 40, 0}};
  for (const Case& c : cases) EXPECT_EQ(HXProcessingOptionFromStoredValue(c.stored), c.option) << c.stored;
  EXPECT_TRUE(HXProcessingOptionShowsLevels(3));
  EXPECT_FALSE(HXProcessingOptionShowsLevels(4));
}

TEST(ScanLevels, FiveButtonsFromDarkToLight) {
  struct Case {
    long index;
    double white, low, high;
  } cases[] = {{0, 0, 140, 240}, {1, 0.25, 120, 225}, {2, 0.5, 100, 210}, {3, 0.75, 80, 195}, {4, 1, 60, 180}};
  for (const Case& c : cases) {
    // The white level is index / (count - 1), giving low = 140 - 80 * white and high = 240 - 60 *
    // white: button 1 of 5 has 0.25, hence 120 and 225.
    HXScanLevels levels = HXScanLevelsControl::scanLevelsForButton(c.index, 5);
    EXPECT_DOUBLE_EQ(levels.low, c.low) << c.index;
    EXPECT_DOUBLE_EQ(levels.high, c.high) << c.index;
    EXPECT_DOUBLE_EQ(HXScanLevelsControl::whiteLevelForButton(c.index, 5), c.white) << c.index;
  }
  // A single button has no spread to divide by.
  EXPECT_EQ(HXScanLevelsControl::scanLevelsForButton(0, 1), (HXScanLevels{60, 180}));
}
