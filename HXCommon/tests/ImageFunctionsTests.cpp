/*
 * Checks the geometry and drawing that turn a stored bitmap upright: fitting sizes into frames,
 * building the transform for an orientation and scale, and drawing through it with an optional
 * date stamp. calculateTransform comes first, and its result goes to transformCGImage together
 * with an output size that the caller has to choose to match. Transforms work with y pointing up
 * while pixels are read with rows from the top, so expected positions are flipped between the two.
 * The thumbnail test covers the same turning from a file, with the orientation stored in the JPEG.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "HXCommon/HXImageFunctions.h"
#include "platform/imageio/ImageIO.h"

namespace {

// Six different red values on unequal sides, so a wrong turn or mirroring changes the size or at
// least one pixel. For example (2, 1) gets (1 * 3 + 2 + 1) * 20 = 120, the largest, which still
// fits a byte.
BitmapPtr asymmetric() {
  auto b = *Bitmap::create(3, 2, BitmapFormat::kRGBX);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b->setPixel(x, y, SKComposeRGBA(uint32_t(y * 3 + x + 1) * 20, 7, 9, 255));
  return b;
}

// A range instead of an exact colour, so that smoothed text edges and JPEG losses still count.
// White fails on its green and blue.
bool isRed(uint32_t p) { return SKRed(p) > 150 && SKGreen(p) < 100 && SKBlue(p) < 100; }

}  // namespace

TEST(ImageGeometry, FitAndPositionFollowTheRatios) {
  // The smaller of 50/100 and 50/50 wins, so the whole source fits.
  EXPECT_EQ(fitRatio({100, 50}, {50, 50}), 0.5);
  EXPECT_EQ(fitInSize({100, 50}, {50, 50}), (CGSize{50, 25}));
  // The picture is scaled by 2 to 200 × 100 and centred: y = (200 - 100) / 2 = 50. The frame's
  // origin (7, 9) does not enter the result.
  EXPECT_EQ(positionInFrame(0, {100, 50}, CGRectMake(7, 9, 200, 200)), CGRectMake(0, 50, 200, 100));
  // A margin of 10 on both sides leaves 180 × 180, so the scale is 1.8, the size 180 × 90 and y =
  // (200 - 90) / 2 = 55.
  EXPECT_EQ(positionInFrame(10, {100, 50}, CGRectMake(7, 9, 200, 200)), CGRectMake(10, 55, 180, 90));
  EXPECT_EQ(positionInFrame(10, {50, 100}, CGRectMake(0, 0, 200, 200)), CGRectMake(55, 10, 90, 180));
  EXPECT_EQ(swapDims({3, 4}), (CGSize{4, 3}));
}

TEST(CalculateTransform, ScaleActsLastAndBadOrientationsAreErrors) {
  auto img = asymmetric();
  EXPECT_EQ(*calculateTransform(img, 0, 2), CGAffineTransformMakeScale(2, 2));
  // The two values just outside the valid range of 0 to 7.
  for (long o : {8L, -1L}) {
    auto r = calculateTransform(img, o, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Invalid image orientation");
  }
}

TEST(TransformCGImage, EveryOrientationDrawsTheUprightPicturePixelForPixel) {
  auto src = asymmetric();
  for (long o = 0; o < 8; ++o) {
    // An independent pixel-by-pixel turn serves as the reference and also supplies the output
    // size, which has its sides swapped for quarter turns. At scale 1 nothing is resampled, so the
    // pixels can be compared exactly.
    auto expected = *SKBitmapApplyOrientation(*src, o);
    auto out = transformCGImage(src, *calculateTransform(src, o, 1), std::nullopt, 0, expected->width(), expected->height());
    ASSERT_TRUE(out.ok()) << o;
    for (int y = 0; y < expected->height(); ++y)
      for (int x = 0; x < expected->width(); ++x)
        EXPECT_EQ((*out)->pixel(x, y), expected->pixel(x, y)) << "orientation " << o << " at " << x << "," << y;
  }
}

TEST(TransformCGImage, RightOrientedPhotoFillsThePortraitBitmap) {
  auto src = *Bitmap::create(400, 300, BitmapFormat::kRGBX);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) src->setPixel(x, y, SKComposeRGBA(uint32_t(x % 256), uint32_t(y % 256), 1, 255));
  auto out = transformCGImage(src, *calculateTransform(src, 3, 1.0), std::nullopt, 0, 300, 400);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ((*out)->width(), 300);
  EXPECT_EQ((*out)->height(), 400);
  // y-up (x, y) → (y, 400 − x): the source's top-left pixel ends at the top-right.
  EXPECT_EQ((*out)->pixel(299, 0), src->pixel(0, 0));
  EXPECT_EQ((*out)->pixel(0, 399), src->pixel(399, 299));
  // With rows from the top, output (x, y) comes from source (y, 299 - x), so (10, 20) reads (20,
  // 289).
  EXPECT_EQ((*out)->pixel(10, 20), src->pixel(20, 289));
}

TEST(TransformCGImage, DateStampIsRedAtTheTopLeftSizedBySourceHeight) {
  auto src = *Bitmap::create(600, 2000, BitmapFormat::kRGBX);
  std::fill_n(src->data(), 600 * 2000, 0xffffffffu);
  auto out = transformCGImage(src, CGAffineTransformIdentity, NSDate{1.7e9}, 1, 600, 2000);
  ASSERT_TRUE(out.ok());
  // These bound the red pixels. Rows are scanned downwards, so the first hit sets top and the last
  // one sets bottom; left starts at the width so that a hit lowers it. Without a stamp top stays
  // -1 and fails the check for 5.
  int top = -1, bottom = -1, left = 600;
  for (int y = 0; y < 2000; ++y)
    for (int x = 0; x < 600; ++x)
      if (isRed((*out)->pixel(x, y))) {
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, x);
      }
  ASSERT_GE(top, 5) << "no stamp, or stamp above the 5-pixel margin";
  EXPECT_GE(left, 5);
  EXPECT_LT(left, 15);
  EXPECT_LT(bottom - top, 60);  // one line of a 40-point font
  EXPECT_LT(bottom, 70);
  // The alpha variant stamps in black.
  auto alpha = transformCGImageWithAlpha(src, CGAffineTransformIdentity, NSDate{1.7e9}, 1, 600, 2000);
  ASSERT_TRUE(alpha.ok());
  EXPECT_EQ((*alpha)->format(), BitmapFormat::kRGBA);
  // The search stops at the first fully opaque black pixel; smoothed edges do not match the exact
  // word.
  bool black = false;
  for (int y = 0; y < 70 && !black; ++y)
    for (int x = 0; x < 300 && !black; ++x) black = (*alpha)->pixel(x, y) == 0x000000ffu;
  EXPECT_TRUE(black);
}

TEST(TransformCGImage, EmptyOutputIsAnError) {
  auto src = asymmetric();
  // A width of 0.9 contains no whole pixel, so it is refused just like the negative height below.
  EXPECT_FALSE(transformCGImage(src, CGAffineTransformIdentity, std::nullopt, 0, 0.9, 10).ok());
  EXPECT_FALSE(transformCGImage(src, CGAffineTransformIdentity, std::nullopt, 0, 10, -3).ok());
}

TEST(CGThumbailFromFile, TurnsUprightAndFailsOnMissingFiles) {
  std::string dir = ::testing::TempDir() + "thumbXXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  auto src = *Bitmap::create(80, 40, BitmapFormat::kRGBX);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) src->setPixel(x, y, x < 40 ? 0xff0000ffu : 0x0000ffffu);  // red left, blue right
  // The pixels are stored lying down, 80 × 40, and only the tag says to turn them. Upright they
  // are 40 × 80, and limiting the longer side to 20 gives 10 × 20.
  auto jpeg = *SKEncodeJPEG(*src, 0.95, UIImageOrientationRight);
  const std::string path = dir + "/p.jpg";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  auto thumb = CGThumbailFromFile(path, 20);
  ASSERT_TRUE(thumb.ok());
  EXPECT_EQ((*thumb)->width(), 10);
  EXPECT_EQ((*thumb)->height(), 20);
  EXPECT_TRUE(isRed((*thumb)->pixel(5, 2)));  // turned clockwise: the left half is now on top
  EXPECT_FALSE(CGThumbailFromFile(dir + "/none.jpg", 20).ok());
  std::filesystem::remove_all(dir);
}

