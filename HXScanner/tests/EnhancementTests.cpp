#include <gtest/gtest.h>

#include <cmath>

#include "HXScanner/HXEnhanceDocument.h"
#include "HXScanner/HXEnhanceImage.h"
#include "HXScanner/HXPixConversion.h"
#include "platform/coreimage/CIColorMath.h"

namespace {

// A page of w × h in `background` with a 20 × 20 patch of grey `patch` in its middle.
CGImageRef pageWithPatch(int w, int h, uint32_t patch, uint32_t background = 255) {
  auto bitmap = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inPatch = std::abs(x - w / 2) < 10 && std::abs(y - h / 2) < 10;
      const uint32_t v = inPatch ? patch : background;
      (*bitmap)->setPixel(x, y, SKComposeRGBA(v, v, v, 255));
    }
  return *bitmap;
}

uint32_t centre(const UIImagePtr& image) {
  const Bitmap& b = *image->CGImage();
  return b.pixel(b.width() / 2, b.height() / 2);
}

}  // namespace

TEST(Enhancement, LevelsStretchBetweenTheThresholds) {
  // On a clean white page the background stays 255 (the patch is far smaller than the closing
  // of a 1000-pixel page), so the patch shows the levels mapping alone.
  struct Case {
    uint32_t patch;
    uint32_t expected;
  } cases[] = {{155, 128}, {100, 0}, {90, 0}, {210, 255}, {230, 255}};
  for (const Case& c : cases) {
    auto pix = HXPixFromCGImage(pageWithPatch(1000, 1000, c.patch));
    ASSERT_TRUE(pix);
    auto color = HXEnhanceDocumentColor(pix->get(), 100, 210);
    ASSERT_TRUE(color);
    l_uint32 v = 0;
    pixGetPixel(color->get(), 500, 500, &v);
    EXPECT_EQ(SKRed(v), c.expected) << c.patch;
    EXPECT_EQ(SKBlue(v), c.expected) << c.patch;
    pixGetPixel(color->get(), 20, 20, &v);
    EXPECT_EQ(SKGreen(v), 255u) << c.patch;

    auto gray = HXEnhanceDocumentGray(pix->get(), 100, 210);
    ASSERT_TRUE(gray);
    EXPECT_EQ(pixGetDepth(gray->get()), 8);
    pixGetPixel(gray->get(), 500, 500, &v);
    EXPECT_EQ(v, c.expected) << c.patch;
  }
}

TEST(Enhancement, RefusesBadThresholdsAndImages) {
  auto pix = HXPixFromCGImage(pageWithPatch(120, 120, 155));
  ASSERT_TRUE(pix);
  EXPECT_FALSE(HXEnhanceDocumentColor(pix->get(), 210, 100));
  EXPECT_FALSE(HXEnhanceDocumentColor(pix->get(), 100.2, 100.9));  // the same whole numbers
  EXPECT_FALSE(HXEnhanceDocumentColor(nullptr, 100, 210));
  PixPtr eight = SKAdoptPix(pixCreate(120, 120, 8));
  EXPECT_FALSE(HXEnhanceDocumentGray(eight.get(), 100, 210));
}

TEST(Enhancement, OptionsGiveTheirLooks) {
  UIImagePtr page = UIImage::imageWithCGImage(pageWithPatch(1000, 1000, 155));
  const HXScanLevels levels{100, 210};

  auto none = HXEnhanceImage(page, HXProcessingOptionNone, levels);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->get(), page.get());

  auto unset = HXEnhanceImage(page, HXProcessingOptionUnset, levels);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().domain, "com.halvorix.hxcamera");

  for (int option : {int(HXProcessingOptionDocument), int(HXProcessingOptionWhiteboard), int(HXProcessingOptionColor), 42}) {
    auto enhanced = HXEnhanceImage(page, option, levels);
    ASSERT_TRUE(enhanced) << option;
    EXPECT_EQ(SKRed(centre(*enhanced)), 128u) << option;
    EXPECT_EQ((*enhanced)->CGImage()->format(), BitmapFormat::kRGBX) << option;
    EXPECT_EQ((*enhanced)->imageOrientation(), UIImageOrientationUp);
  }

  // A blackboard: white chalk on black becomes dark writing on a white page; the input stays.
  UIImagePtr board = UIImage::imageWithCGImage(pageWithPatch(1000, 1000, 255, 0));
  auto inverted = HXEnhanceImage(board, HXProcessingOptionBlackboard, levels);
  ASSERT_TRUE(inverted);
  EXPECT_EQ(SKRed(centre(*inverted)), 0u);
  EXPECT_EQ(SKRed((*inverted)->CGImage()->pixel(10, 10)), 255u);
  EXPECT_EQ(SKRed(board->CGImage()->pixel(10, 10)), 0u);
}

TEST(Enhancement, PhotoAndBlackAndWhiteFollowTheFilterFormulas) {
  auto bitmap = Bitmap::create(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) (*bitmap)->setPixel(x, y, SKComposeRGBA(200, 120, 40, 255));
  UIImagePtr image = UIImage::imageWithCGImage(*bitmap);

  // Independently: linear light, saturation, brightness 0, contrast 1.1 about 0.5, ×2^0.7.
  auto expected = [](float saturation) {
    const float r = CISRGBToLinear(200), g = CISRGBToLinear(120), b = CISRGBToLinear(40);
    const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    float out[3];
    const float in[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
      const float c = l + saturation * (in[i] - l);
      out[i] = ((c - 0.5f) * 1.1f + 0.5f) * std::exp2(0.7f);
    }
    return SKComposeRGBA(CILinearToSRGB(out[0]), CILinearToSRGB(out[1]), CILinearToSRGB(out[2]), 255);
  };
  auto photo = HXEnhanceImage(image, HXProcessingOptionPhoto, {});
  ASSERT_TRUE(photo);
  EXPECT_EQ(centre(*photo), expected(1));
  auto bw = HXEnhanceImage(image, HXProcessingOptionBlackAndWhite, {});
  ASSERT_TRUE(bw);
  const uint32_t grey = centre(*bw);
  EXPECT_EQ(grey, expected(0));
  EXPECT_EQ(SKRed(grey), SKGreen(grey));
  EXPECT_EQ(SKGreen(grey), SKBlue(grey));
}

// A page without any light part has no background to normalise: the "document" and "colour"
// looks give it back unchanged instead of failing the whole scan.
TEST(Enhancement, ABlackPagePassesThroughUnchanged) {
  UIImagePtr black = UIImage::imageWithCGImage(pageWithPatch(400, 300, 0, 0));
  const HXScanLevels levels{100, 210};
  for (int option : {int(HXProcessingOptionDocument), int(HXProcessingOptionColor)}) {
    auto enhanced = HXEnhanceImage(black, option, levels);
    ASSERT_TRUE(enhanced) << option << ": " << enhanced.error().message;
    EXPECT_EQ((*enhanced)->CGImage()->width(), 400) << option;
    EXPECT_EQ(SKRed(centre(*enhanced)), 0u) << option;
    EXPECT_EQ(SKGreen((*enhanced)->CGImage()->pixel(5, 5)), 0u) << option;
  }
}
