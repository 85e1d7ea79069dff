/*
 * Draws into small bitmap contexts and image contexts and reads the resulting pixels back. A
 * bitmap context has y upward, so its user-space y = 0 is the last bitmap row, while an image
 * context has y downward and its y = 0 is the first row. Orientation results are compared with
 * SKBitmapApplyOrientation, which makes the two ways of turning a picture check each other. Text
 * cases test positions and sizes, not exact glyph pixels. Every image context begun is ended in
 * the same test, since the stack belongs to the thread and would carry over.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

namespace {

// Red runs from 20 to 120 in steps of 20, so a misplaced or blended pixel differs clearly from the
// expected one.
BitmapPtr asymmetric() {
  auto b = *Bitmap::create(3, 2, BitmapFormat::kRGBX);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b->setPixel(x, y, SKComposeRGBA(uint32_t(y * 3 + x + 1) * 20, 0, 0, 255));
  return b;
}

// Counts the rows holding at least one pixel unlike `background` and gives the first and last of
// them, or −1 for both when there are none. Blank rows between inked ones are not counted, so the
// result can be less than last − first + 1.
int inkRows(const Bitmap& b, uint32_t background, int* first, int* last) {
  *first = -1;
  *last = -1;
  int n = 0;
  for (int y = 0; y < b.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < b.width() && !ink; ++x) ink = b.pixel(x, y) != background;
    if (ink) {
      if (*first < 0) *first = y;
      *last = y;
      ++n;
    }
  }
  return n;
}

}  // namespace

TEST(CGContext, BitmapSpaceIsYUp) {
  auto ctx = *CGContext::createBitmap(4, 4, BitmapFormat::kRGBX);
  ctx->setFillColor(UIColor::whiteColor());
  // One unit high at y = 0 of a 4-high context covers bitmap row 3 only.
  ctx->fillRect(CGRectMake(0, 0, 4, 1));
  auto img = *ctx->makeImage();
  EXPECT_EQ(img->pixel(0, 3), 0xffffffffu);  // bottom row
  EXPECT_EQ(img->pixel(0, 0), 0x000000ffu);
}

TEST(CGContext, ImageDrawnUprightAndQuarterTurnsAreExact) {
  auto src = asymmetric();
  auto ctx = *CGContext::createBitmap(3, 2, BitmapFormat::kRGBX);
  ctx->drawImage(CGRectMake(0, 0, 3, 2), *src);
  auto same = *ctx->makeImage();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(same->pixel(x, y), src->pixel(x, y));

  // translate (0, w); rotate −π/2 draws the picture turned clockwise into h × w.
  auto turned = *CGContext::createBitmap(2, 3, BitmapFormat::kRGBX);
  // The rotation acts first, so (x, y) goes to (y, 3 − x): the source's top-left corner (0, 2)
  // lands on (2, 3), the top-right of the 2 × 3 result.
  turned->translateCTM(0, 3);
  turned->rotateCTM(-M_PI_2);
  turned->drawImage(CGRectMake(0, 0, 3, 2), *src);
  auto out = *turned->makeImage();
  auto expected = *SKBitmapApplyOrientation(*src, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(out->pixel(x, y), expected->pixel(x, y)) << x << "," << y;
}

TEST(CGContext, ScaledDrawFillsTheRectangle) {
  auto src = *Bitmap::create(2, 2, BitmapFormat::kRGBX);
  // Fills the four pixels as consecutive words, one 32-bit word each. With a uniform source,
  // interpolation cannot change the colour, so the checks concern only which pixels are covered.
  for (int i = 0; i < 4; ++i) src->data()[i] = 0x808080ffu;
  auto ctx = *CGContext::createBitmap(10, 10, BitmapFormat::kRGBX);
  ctx->setInterpolationQuality(kCGInterpolationHigh);
  ctx->drawImage(CGRectMake(0, 0, 10, 5), *src);
  auto img = *ctx->makeImage();
  // The rectangle spans y 0–5 upward, which is bitmap rows 5–9: rows 9 and 5 are grey, and row 4,
  // just above it, stays black.
  EXPECT_EQ(img->pixel(0, 9), 0x808080ffu);
  EXPECT_EQ(img->pixel(9, 5), 0x808080ffu);
  EXPECT_EQ(img->pixel(5, 4), 0x000000ffu);
}

TEST(CGContext, DestinationInKeepsColourOnlyWhereTheMaskIsOpaque) {
  auto mask = *Bitmap::create(2, 1, BitmapFormat::kRGBA);
  mask->setPixel(0, 0, SKComposeRGBA(0, 0, 0, 255));
  mask->setPixel(1, 0, 0);
  auto ctx = *CGContext::createBitmap(2, 1, BitmapFormat::kRGBA);
  ctx->setFillColor(UIColor::redColor());
  ctx->fillRect(CGRectMake(0, 0, 2, 1));
  // Destination-in multiplies what is already there by the alpha of what is drawn. The mask's
  // black colour therefore plays no part: alpha 255 keeps the red and alpha 0 clears it.
  ctx->setBlendMode(kCGBlendModeDestinationIn);
  ctx->drawImage(CGRectMake(0, 0, 2, 1), *mask);
  auto img = *ctx->makeImage();
  EXPECT_EQ(img->pixel(0, 0), 0xff0000ffu);
  EXPECT_EQ(SKAlpha(img->pixel(1, 0)), 0u);
}

TEST(CGContext, TextFrameStartsAtTheTopAndDropsLinesThatDoNotFit) {
  auto ctx = *CGContext::createBitmap(200, 100, BitmapFormat::kRGBX);
  ctx->setFillColor(UIColor::whiteColor());
  ctx->fillRect(CGRectMake(0, 0, 200, 100));
  NSTextAttributes attrs;
  attrs.font = UIFont::fontWithNameSize("Arial", 20);
  ctx->drawTextFrame(NSAttributedString("Hello", attrs), CGRectMake(5, 5, 190, 90));
  auto img = *ctx->makeImage();
  int first, last;
  // Asserted first, because with no ink `last` would be −1 and pass its upper bound below.
  ASSERT_GT(inkRows(*img, 0xffffffffu, &first, &last), 0);
  // The frame's top edge is y = 5 + 90 = 95 of 100, which is bitmap row 5.
  EXPECT_GE(first, 5);
  EXPECT_LT(last, 35);  // one 20-point line from the top edge

  // A rectangle lower than one line shows nothing.
  auto tiny = *CGContext::createBitmap(200, 100, BitmapFormat::kRGBX);
  tiny->setFillColor(UIColor::whiteColor());
  tiny->fillRect(CGRectMake(0, 0, 200, 100));
  tiny->drawTextFrame(NSAttributedString("Hello", attrs), CGRectMake(5, 5, 190, 10));
  EXPECT_EQ(inkRows(**tiny->makeImage(), 0xffffffffu, &first, &last), 0);
}

TEST(UIFont, ServesTheNamesTheComponentsUse) {
  EXPECT_EQ(UIFont::fontWithNameSize("Arial", 12)->familyName(), "Liberation Sans");
  auto semi = UIFont::fontWithNameSize("OpenSans-Semibold", 14);
  ASSERT_TRUE(semi.has_value());
  EXPECT_EQ(semi->familyName(), "Open Sans");
  EXPECT_EQ(semi->weight(), 600);
  // An unknown name gives an empty optional, not a substitute font, so callers have to test the
  // result.
  EXPECT_FALSE(UIFont::fontWithNameSize("NoSuchFace-Bold", 12).has_value());
}

TEST(NSAttributedString, WrappingMakesTextTaller) {
  NSTextAttributes attrs;
  attrs.font = UIFont::systemFontOfSize(40);
  NSAttributedString s("several words of text", attrs);
  const CGSize one = s.size();
  EXPECT_GT(one.width, 100);
  EXPECT_GT(one.height, 40);
  // Half the one-line width forces at least one break. The factor 1.5 lies between one line and
  // two, so the check does not depend on the font's exact line height.
  EXPECT_GT(s.boundingSizeForWidth(one.width / 2).height, one.height * 1.5);
}

TEST(UIGraphics, ImageContextIsYDownInPointsAtItsScale) {
  ASSERT_TRUE(UIGraphicsBeginImageContextWithOptions({4, 3}, false, 2).ok());
  // One point at scale 2 is two pixel rows, so rows 0 and 1 turn blue and row 2 stays transparent.
  UIRectFillWithColor(CGRectMake(0, 0, 4, 1), UIColor::blueColor());
  UIImagePtr img = UIGraphicsGetImageFromCurrentImageContext();
  // Ended before the assertions, so that a failing one cannot return early and leave the context
  // on the stack.
  UIGraphicsEndImageContext();
  ASSERT_TRUE(img);
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
  EXPECT_EQ(img->CGImage()->width(), 8);
  EXPECT_EQ(img->CGImage()->height(), 6);
  EXPECT_EQ(img->scale(), 2);
  EXPECT_EQ(img->CGImage()->pixel(0, 0), 0x0000ffffu);  // top rows
  EXPECT_EQ(img->CGImage()->pixel(0, 1), 0x0000ffffu);
  EXPECT_EQ(SKAlpha(img->CGImage()->pixel(0, 2)), 0u);
  // A refused begin pushes nothing, so it needs no matching end.
  EXPECT_FALSE(UIGraphicsBeginImageContextWithOptions({0, 3}, false, 1).ok());
}

TEST(UIImage, SizeSwapsForTurnedOrientationsAndDrawsUpright) {
  auto src = asymmetric();
  for (int o = 0; o < 8; ++o) {
    auto img = UIImage::imageWithCGImage(src, 1, *UIImageOrientationFromCode(o));
    const CGSize size = img->size();
    // Uses the image's own size at scale 1, so each upright pixel covers exactly one context pixel
    // and the comparison can be exact.
    ASSERT_TRUE(UIGraphicsBeginImageContextWithOptions(size, true, 1).ok());
    img->drawInRect(CGRectMake(0, 0, size.width, size.height));
    UIImagePtr drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto expected = *SKBitmapApplyOrientation(*src, o);
    ASSERT_EQ(drawn->CGImage()->width(), expected->width()) << o;
    for (int y = 0; y < expected->height(); ++y)
      for (int x = 0; x < expected->width(); ++x)
        EXPECT_EQ(drawn->CGImage()->pixel(x, y), expected->pixel(x, y)) << "orientation " << o << " at " << x << "," << y;
  }
  EXPECT_FALSE(UIImageOrientationFromCode(8).ok());
  // 3 × 2 pixels at scale 2 are 1.5 × 1 points, exchanged to 1 × 1.5 by the quarter turn.
  EXPECT_EQ(UIImage::imageWithCGImage(src, 2, UIImageOrientationRight)->size(), (CGSize{1, 1.5}));
}
