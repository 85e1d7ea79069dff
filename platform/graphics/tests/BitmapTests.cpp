/*
 * Checks bitmap creation, cropping and orientation, then the exchange of pixels with PIX images in
 * both directions. Most cases start from one small picture whose six pixels all differ, so a
 * swapped row, column or turn shows up as a wrong number. Pixel words hold red in the highest byte
 * and alpha in the lowest, which the literal values and the shifts rely on.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Pix.h"

namespace {

// 3 × 2, every pixel distinct: value = (row * 3 + column + 1) in the red byte.
BitmapPtr asymmetric() {
  auto b = *Bitmap::create(3, 2, BitmapFormat::kRGBX);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b->setPixel(x, y, SKComposeRGBA(uint32_t(y * 3 + x + 1), 0, 0, 255));
  return b;
}

}  // namespace

TEST(Bitmap, RefusesBadSizesBeforeAllocating) {
  struct Case { int w, h; long code; } cases[] = {
      {0, 5, SKGraphicsInvalidSize}, {5, -1, SKGraphicsInvalidSize}, {20000, 20000, SKGraphicsTooManyPixels}};
  // 20000 × 20000 is 400 million pixels: both sides are valid alone, so this case must fail by the
  // count, with a different code from the zero and negative sides.
  for (auto c : cases) {
    auto r = Bitmap::create(c.w, c.h);
    ASSERT_FALSE(r.ok()) << c.w << "x" << c.h;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().domain, kSKGraphicsErrorDomain);
  }
}

TEST(Bitmap, NewBitmapsStartOpaqueBlackOrTransparent) {
  EXPECT_EQ((*Bitmap::create(2, 2, BitmapFormat::kRGBX))->pixel(1, 1), 0x000000ffu);
  EXPECT_EQ((*Bitmap::create(2, 2, BitmapFormat::kRGBA))->pixel(1, 1), 0u);
}

TEST(Bitmap, CropClipsToTheBitmap) {
  auto b = asymmetric();
  // Asking for 5 × 5 from column 1, row 1 of a 3 × 2 bitmap leaves columns 1–2 of row 1. Its first
  // pixel is 1 × 3 + 1 + 1 = 5.
  auto c = b->crop(1, 1, 5, 5);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->width(), 2);
  EXPECT_EQ((*c)->height(), 1);
  EXPECT_EQ(SKRed((*c)->pixel(0, 0)), 5u);
  // Column 3 is one past the last, so nothing remains after clipping, and that is an error, not an
  // empty bitmap.
  EXPECT_FALSE(b->crop(3, 0, 1, 1).ok());
}

// The source (1 2 3 / 4 5 6) as it must look under each orientation, row by row.
TEST(Bitmap, AllEightOrientationsArePixelExact) {
  // Each row lists the expected size, then the red values from the top-left. For code 3 the first
  // output row, 4 1, is the source's left column read from the bottom up.
  struct Case { long o; int w, h; std::vector<int> rows; } cases[] = {
      {0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {1, 3, 2, {6, 5, 4, 3, 2, 1}},
      {2, 2, 3, {3, 6, 2, 5, 1, 4}},  // quarter turn anticlockwise
      {3, 2, 3, {4, 1, 5, 2, 6, 3}},  // quarter turn clockwise
      {4, 3, 2, {3, 2, 1, 6, 5, 4}},
      {5, 3, 2, {4, 5, 6, 1, 2, 3}},
      {6, 2, 3, {1, 4, 2, 5, 3, 6}},  // transposed
      {7, 2, 3, {6, 3, 5, 2, 4, 1}},  // transverse
  };
  auto src = asymmetric();
  for (const auto& c : cases) {
    auto r = SKBitmapApplyOrientation(*src, c.o);
    ASSERT_TRUE(r.ok()) << c.o;
    // The size is asserted before the pixels, because the loops below read c.w × c.h of them.
    ASSERT_EQ((*r)->width(), c.w) << c.o;
    ASSERT_EQ((*r)->height(), c.h) << c.o;
    std::vector<int> got;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) got.push_back(int(SKRed((*r)->pixel(x, y))));
    EXPECT_EQ(got, c.rows) << "orientation " << c.o;
  }
}

TEST(Bitmap, OrientationOutsideZeroToSevenIsAnError) {
  auto src = asymmetric();
  for (long o : {8L, -1L, 1000L}) {
    auto r = SKBitmapApplyOrientation(*src, o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, SKGraphicsInvalidOrientation);
    EXPECT_EQ(r.error().message, "Invalid image orientation");
  }
}

TEST(Pix, WrapsTheBitmapWithoutCopying) {
  auto b = asymmetric();
  {
    auto pix = pixFromBitmap(b);
    ASSERT_TRUE(pix.ok());
    // Equal data pointers and words per line show that both objects use the same memory, so the
    // write through the PIX below must appear in the bitmap.
    EXPECT_EQ(pixGetData(pix->get()), b->data());
    EXPECT_EQ(pixGetWpl(pix->get()), b->wpl());
    l_int32 r = 0, g = 0, bl = 0;
    pixGetRGBPixel(pix->get(), 2, 1, &r, &g, &bl);
    EXPECT_EQ(r, 6);
    pixSetRGBPixel(pix->get(), 0, 0, 10, 20, 30);
  }  // the PIX is gone; the bitmap still owns its words
  // The shift drops the alpha byte, leaving only the three colours written through the PIX to
  // compare.
  EXPECT_EQ(b->pixel(0, 0) >> 8, SKComposeRGBA(10, 20, 30, 0) >> 8);
}

TEST(Pix, CopiesBackEightAndThirtyTwoBitImages) {
  PixPtr grey = SKAdoptPix(pixCreate(4, 3, 8));
  pixSetPixel(grey.get(), 1, 2, 200);
  auto g = bitmapFromPix(grey.get());
  ASSERT_TRUE(g.ok());
  EXPECT_EQ((*g)->format(), BitmapFormat::kGray);
  // A grey value reads back through pixel() as equal red, green and blue with full alpha.
  EXPECT_EQ((*g)->pixel(1, 2), SKComposeRGBA(200, 200, 200, 255));

  PixPtr colour = SKAdoptPix(pixCreate(2, 2, 32));
  pixSetRGBPixel(colour.get(), 1, 0, 1, 2, 3);
  auto c = bitmapFromPix(colour.get());
  ASSERT_TRUE(c.ok());
  // Only the colours were set on the PIX; the converted pixel must come back opaque.
  EXPECT_EQ((*c)->pixel(1, 0), SKComposeRGBA(1, 2, 3, 255));
  EXPECT_FALSE(bitmapFromPix(nullptr).ok());
}

