/*
 * Checks the filters through their public path: small bitmaps are wrapped as images, `apply` sets
 * the inputs and takes the output of a named filter, and `render` turns the result into a bitmap
 * whose pixels are compared. The tests cover the sRGB conversion, chained colour stages, rotation,
 * scaling, refused inputs and areas outside the picture. Expected values are worked out from the
 * coordinates or the conversion functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/coreimage/CIColorMath.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"

namespace {

// A w × h bitmap whose pixel (x, y) holds x in red, y in green and `blue`.
CGImageRef gradient(int w, int h, uint32_t blue = 7) {
  // With sides of at most 256 every pixel gets its own colour, so a result shows where each pixel
  // came from.
  auto b = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) (*b)->setPixel(x, y, SKComposeRGBA(x, y, blue, 255));
  return *b;
}

CGImageRef uniform(int w, int h, uint32_t word) {
  auto b = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) (*b)->setPixel(x, y, word);
  return *b;
}

// A failed output is reported and replaced by the empty image, so the caller can carry on. Inputs
// are set through setValueForKey, so a wrong key or kind also shows up as a failure naming the
// key.
CIImage apply(const char* name, const CIImage& image, std::initializer_list<std::pair<const char*, CIFilterValue>> inputs) {
  CIFilterPtr f = CIFilter::filterWithName(name);
  EXPECT_TRUE(f) << name;
  EXPECT_TRUE(f->setValueForKey(image, kCIInputImageKey));
  for (const auto& [k, v] : inputs) EXPECT_TRUE(f->setValueForKey(v, k)) << k;
  auto out = f->outputImage();
  EXPECT_TRUE(out) << (out ? "" : out.error().message);
  return out ? *out : CIImage();
}

// Rendering the image's own extent puts its top-left pixel at (0, 0) of the bitmap, wherever the
// image lies in the plane.
CGImageRef render(const CIImage& image) {
  auto r = CIContext::context()->createCGImageFromRect(image, image.extent());
  EXPECT_TRUE(r);
  return r ? *r : nullptr;
}

}  // namespace

TEST(CoreImage, SRGBRoundTripsEveryCodeValue) {
  // Decoding and encoding must be exact inverses on all 256 codes, or merely rendering a stage
  // chain that changes nothing would shift colours.
  for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(CILinearToSRGB(CISRGBToLinear(v)), v);
  EXPECT_NEAR(CISRGBToLinear(128), 0.2158605, 1e-6);
  // Values outside 0…1 go to the nearest end, and NaN counts as 0.
  EXPECT_EQ(CILinearToSRGB(-1), 0u);
  EXPECT_EQ(CILinearToSRGB(2), 255u);
  EXPECT_EQ(CILinearToSRGB(NAN), 0u);
}

TEST(CoreImage, ColorControlsThenExposureInLinearLight) {
  const CIImage input = CIImage::imageWithCGImage(uniform(3, 2, SKComposeRGBA(128, 128, 128, 255)));
  CIImage adjusted = apply("CIColorControls", input, {{"inputBrightness", 0.1}, {"inputContrast", 2.0}, {"inputSaturation", 1.0}});
  adjusted = apply("CIExposureAdjust", adjusted, {{"inputEV", -1.0}});
  // Grey 128 is 0.21586 linear: +0.1 → 0.31586; contrast 2 about 0.5 → 0.13172; −1 EV → 0.06586.
  const uint32_t expected = CILinearToSRGB(0.0658605f);
  CGImageRef out = render(adjusted);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 3);
  // Looks at the last pixel of the 3 × 2 picture, so a pass that stopped early would be noticed.
  EXPECT_EQ(SKRed(out->pixel(2, 1)), expected);
  EXPECT_EQ(out->format(), BitmapFormat::kRGBX);
  // The source picture is untouched: adjustments are pending until rendered.
  EXPECT_EQ(SKRed(input.backing()->pixel(0, 0)), 128u);

  // Saturation 0 leaves the Rec. 709 luminance in every channel.
  CGImageRef grey = render(apply("CIColorControls", CIImage::imageWithCGImage(uniform(1, 1, SKComposeRGBA(255, 0, 0, 255))),
                                 {{"inputSaturation", 0.0}}));
  // Pure red is 1 in linear light with the other channels at 0, so its luminance is just the red
  // weight.
  EXPECT_EQ(SKRed(grey->pixel(0, 0)), CILinearToSRGB(0.2126f));
  EXPECT_EQ(SKBlue(grey->pixel(0, 0)), CILinearToSRGB(0.2126f));
}

TEST(CoreImage, QuarterTurnClockwiseThenBackToTheOrigin) {
  const int w = 5, h = 3;
  const CIImage input = CIImage::imageWithCGImage(gradient(w, h));
  CIImage turned = apply("CIAffineTransform", input, {{"inputTransform", CGAffineTransformMakeRotation(-std::numbers::pi / 2)}});
  // The turn sends (x, y) to (y, -x), so the 5 × 3 picture ends up below the x axis. The exact
  // comparison relies on the transform snapping the extent to whole numbers.
  EXPECT_EQ(turned.extent(), CGRectMake(0, -w, h, w));
  CIImage moved = apply("CIAffineTransform", turned,
                        {{"inputTransform", CGAffineTransformMakeTranslation(-turned.extent().origin.x, -turned.extent().origin.y)}});
  EXPECT_EQ(moved.extent(), CGRectMake(0, 0, h, w));
  // For example, output pixel (0, 0) must hold red 0 and green 2, the source's column 0 in its
  // bottom row.
  CGImageRef out = render(moved);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width(), h);
  ASSERT_EQ(out->height(), w);
  // Clockwise: the source's bottom-left pixel becomes the top-left one, its top-left the top-right.
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < h; ++x) EXPECT_EQ(out->pixel(x, y), SKComposeRGBA(y, h - 1 - x, 7, 255)) << x << "," << y;
}

TEST(CoreImage, LanczosScaleKeepsFlatColourAndSize) {
  const CIImage input = CIImage::imageWithCGImage(uniform(400, 300, SKComposeRGBA(90, 160, 30, 255)));
  CIImage half = apply("CILanczosScaleTransform", input, {{"inputScale", 0.5}, {"inputAspectRatio", 1.0}});
  EXPECT_EQ(half.extent(), CGRectMake(0, 0, 200, 150));
  CGImageRef out = render(half);
  ASSERT_TRUE(out);
  // At the two corners part of the kernel falls outside the picture, so the colour holds there
  // only if the weights are normalised again. One code value is allowed for rounding.
  for (auto [x, y] : {std::pair{0, 0}, {199, 149}, {100, 75}}) {
    const uint32_t p = out->pixel(x, y);
    EXPECT_NEAR(SKRed(p), 90, 1);
    EXPECT_NEAR(SKGreen(p), 160, 1);
    EXPECT_NEAR(SKBlue(p), 30, 1);
  }
  CIImage wide = apply("CILanczosScaleTransform", input, {{"inputScale", 0.5}, {"inputAspectRatio", 1.5}});
  // The aspect ratio acts on the width alone: 400 × 0.5 × 1.5 = 300, while the height is 300 × 0.5
  // = 150.
  EXPECT_EQ(wide.extent().size, CGSizeMake(300, 150));

  CIFilterPtr f = CIFilter::filterWithName("CILanczosScaleTransform");
  ASSERT_TRUE(f->setValueForKey(input, kCIInputImageKey));
  // Setting zero succeeds because only key and kind are checked here; the range is tested in
  // outputImage.
  ASSERT_TRUE(f->setValueForKey(0.0, "inputScale"));
  EXPECT_FALSE(f->outputImage());
}

TEST(CoreImage, FiltersRefuseWhatTheyDoNotHave) {
  EXPECT_FALSE(CIFilter::filterWithName("CIGaussianBlur"));
  CIFilterPtr f = CIFilter::filterWithName("CIExposureAdjust");
  EXPECT_FALSE(f->outputImage());  // no input image
  // This key belongs to CIColorControls, so the exposure filter does not know it. The next two
  // checks use a known key with the wrong kind of value.
  EXPECT_FALSE(f->setValueForKey(1.0, "inputContrast"));
  EXPECT_FALSE(f->setValueForKey(CGAffineTransformIdentity, "inputEV"));
  EXPECT_FALSE(CIFilter::filterWithName("CIAffineTransform")->setValueForKey(0.5, "inputTransform"));
}

TEST(CoreImage, RenderingOutsideTheImageIsTransparent) {
  const CIImage input = CIImage::imageWithCGImage(uniform(2, 2, SKComposeRGBA(10, 20, 30, 255)));
  // The rectangle starts one pixel left of the picture, so output column 0 is uncovered and
  // columns 1 and 2 show source columns 0 and 1.
  auto out = CIContext::context()->createCGImageFromRect(input, CGRectMake(-1, 0, 3, 2));
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)->format(), BitmapFormat::kRGBA);
  EXPECT_EQ((*out)->pixel(0, 0), 0u);
  EXPECT_EQ((*out)->pixel(1, 0), SKComposeRGBA(10, 20, 30, 255));
  EXPECT_FALSE(CIContext::context()->createCGImageFromRect(CIImage(), CGRectMake(0, 0, 1, 1)));
}
