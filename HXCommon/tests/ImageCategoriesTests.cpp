/*
 * Exercises the image helpers on small bitmaps built in memory and checks exact pixels, sizes and
 * error results. Bitmap rows count from the top, so (0, height - 1) is the bottom-left pixel, and
 * colour words run red, green, blue, alpha from the high byte down. Tests that touch the disk use
 * a temporary directory which the fixture creates before the test and deletes after it. The
 * helpers mostly hand back a result whose ok() has to hold before it is dereferenced; scaling from
 * path to path answers through a completion handler instead, which the test awaits by running the
 * main run loop.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include "HXCommon/UIImage+HXBase.h"
#include "HXCommon/UIImage+INResizeImageAllocator.h"
#include "HXCommon/UIImage+SVSave.h"
#include "HXCommon/UIImageAdditions.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/imageio/ImageIO.h"

namespace fs = std::filesystem;
using namespace UIImage_HXBase;
using namespace UIImage_INResizeImageAllocator;
using namespace UIImage_SVSave;

namespace {

// Widening w first keeps the pixel count from being computed in int. The fill treats the bitmap as
// one run of w * h words, so it relies on rows that follow each other without padding. The scale
// is 1, so one point is one pixel in these images.
UIImagePtr solid(int w, int h, uint32_t word, UIImageOrientation o = UIImageOrientationUp) {
  auto b = *Bitmap::create(w, h, BitmapFormat::kRGBX);
  std::fill_n(b->data(), size_t(w) * h, word);
  return UIImage::imageWithCGImage(b, 1, o);
}

class ImageCategories : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template must be a writable string,
    // and dir_ may only be taken from it after the call.
    std::string tmpl = ::testing::TempDir() + "imgcatXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& n) const { return (dir_ / n).string(); }
  fs::path dir_;
};

}  // namespace

TEST_F(ImageCategories, RotateTurnsPixelsAndZeroIsTheSameImage) {
  auto b = *Bitmap::create(400, 300, BitmapFormat::kRGBX);
  b->setPixel(0, 299, 0x123456ffu);  // bottom-left
  auto img = UIImage::imageWithCGImage(b);
  EXPECT_EQ(*rotate(img, 0), img);
  // Code 3 is a quarter turn clockwise: 400 × 300 becomes 300 × 400, and the bottom-left pixel (0,
  // 299) arrives at (0, 0).
  auto turned = rotate(img, 3);
  ASSERT_TRUE(turned.ok());
  EXPECT_EQ((*turned)->CGImage()->width(), 300);
  EXPECT_EQ((*turned)->CGImage()->height(), 400);
  EXPECT_EQ((*turned)->CGImage()->pixel(0, 0), 0x123456ffu);
  // Valid codes run from 0 to 7, so 8 is the first one past the end.
  auto bad = rotate(img, 8);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Invalid image orientation");
}

TEST_F(ImageCategories, QuarterTurnsOfTheOrientationCodeCycle) {
  auto img = solid(4, 2, 0xffu);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    // Each turn starts from the image the last one returned. The codes are not in turning order: 0
    // goes to 3, then 1, then 2, and the fourth turn is back at 0.
    img = HXRotateClockwise90Orientation(*img);
    seen.push_back(img->imageOrientation());
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 1, 2, 0}));
  // Mirrored codes cycle among themselves: LeftMirrored is 6 and a clockwise turn makes it 4,
  // UpMirrored.
  EXPECT_EQ(HXRotateClockwise90Orientation(*solid(1, 1, 0xffu, UIImageOrientationLeftMirrored))->imageOrientation(), 4);
}

TEST_F(ImageCategories, ResizeFitsThePictureAtTheBottomLeft) {
  // The ratio is the smaller of 100/200 and 100/100, so the picture is drawn 100 × 50. Sitting at
  // the bottom it covers rows 50 to 99, which is why row 75 is white and row 25 is background.
  auto out = resizeImage(*solid(200, 100, 0xffffffffu), {100, 100});
  ASSERT_TRUE(out.ok());
  const Bitmap& b = *(*out)->CGImage();
  EXPECT_EQ(b.width(), 100);
  EXPECT_EQ(b.height(), 100);
  EXPECT_EQ(b.pixel(50, 75), 0xffffffffu);  // picture in the lower half
  EXPECT_EQ(b.pixel(50, 25), 0x000000ffu);  // blank above
  // Same geometry, but here the uncovered part has alpha 0 instead of opaque black.
  auto alpha = resizeImageWithAlpha(*solid(200, 100, 0xffffffffu), {100, 100});
  EXPECT_EQ(SKAlpha((*alpha)->CGImage()->pixel(50, 25)), 0u);
}

TEST_F(ImageCategories, OrientImageMakesAnUprightCopy) {
  auto up = solid(4, 2, 0xffu);
  // An image that is already upright comes back as the same object, not as a copy.
  EXPECT_EQ(*orientImage(up), up);
  auto b = *Bitmap::create(4, 2, BitmapFormat::kRGBX);
  b->setPixel(0, 1, 0xff0000ffu);  // bottom-left
  // Right means the stored pixels need a clockwise quarter turn to be upright: 4 × 2 becomes 2 ×
  // 4, and the bottom-left pixel moves to the top-left.
  auto upright = orientImage(UIImage::imageWithCGImage(b, 1, UIImageOrientationRight));
  ASSERT_TRUE(upright.ok());
  EXPECT_EQ((*upright)->imageOrientation(), UIImageOrientationUp);
  EXPECT_EQ((*upright)->CGImage()->width(), 2);
  EXPECT_EQ((*upright)->CGImage()->pixel(0, 0), 0xff0000ffu);
}

TEST_F(ImageCategories, CropUsesBitmapPixels) {
  auto b = *Bitmap::create(10, 10, BitmapFormat::kRGBX);
  b->setPixel(3, 4, 0xabcdefffu);
  // Neither the scale of 2 nor the orientation changes the rectangle, which is in stored pixels.
  // It spans x from 3 to 5.5, and the partly covered column counts whole, so the result is 3 wide.
  auto c = cropToRect(*UIImage::imageWithCGImage(b, 2, UIImageOrientationRight), CGRectMake(3, 4, 2.5, 2));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->CGImage()->width(), 3);
  EXPECT_EQ((*c)->CGImage()->pixel(0, 0), 0xabcdefffu);
  // A rectangle wholly outside the bitmap is an error, not an empty image.
  EXPECT_FALSE(cropToRect(*UIImage::imageWithCGImage(b), CGRectMake(20, 20, 5, 5)).ok());
}

TEST_F(ImageCategories, TintKeepsTheShapeAndColourFillsTheSize) {
  auto mask = *Bitmap::create(2, 1, BitmapFormat::kRGBA);
  // Only the left pixel is set. The right one stays as created and has to come out of the tint
  // still transparent.
  mask->setPixel(0, 0, 0x000000ffu);  // opaque
  auto tinted = imageWithTintColorHXBase(*UIImage::imageWithCGImage(mask), UIColor::greenColor());
  ASSERT_TRUE(tinted.ok());
  // The tint replaces the colour and keeps the alpha: opaque black becomes opaque green.
  EXPECT_EQ((*tinted)->CGImage()->pixel(0, 0), 0x00ff00ffu);
  EXPECT_EQ(SKAlpha((*tinted)->CGImage()->pixel(1, 0)), 0u);

  auto filled = imageWithColorSize(UIColor::redColor(), {300, 300});
  ASSERT_TRUE(filled.ok());
  EXPECT_EQ((*filled)->size(), (CGSize{300, 300}));
  EXPECT_EQ((*filled)->CGImage()->pixel(299, 299), 0xff0000ffu);
  // One zero side is enough to make the size an error.
  EXPECT_FALSE(imageWithColorSize(UIColor::redColor(), {0, 5}).ok());
}

TEST_F(ImageCategories, DrawTextKeepsTheSizeAndCentresOverhangingText) {
  auto out = drawTextWithColor(*solid(60, 100, 0xffffffffu), "A rather long caption", UIColor::blackColor());
  ASSERT_TRUE(out.ok());
  const Bitmap& b = *(*out)->CGImage();
  // These are assertions rather than expectations because the loop below reads up to column 59 and
  // row 99.
  ASSERT_EQ(b.width(), 60);
  ASSERT_EQ(b.height(), 100);
  bool leftInk = false, rightInk = false, topInk = false;
  for (int y = 0; y < 100; ++y) {
    // White paper has red 255 and black text 0, so below 128 means at least half covered by ink.
    // This tolerates smoothed glyph edges.
    leftInk |= SKRed(b.pixel(0, y)) < 128;
    rightInk |= SKRed(b.pixel(59, y)) < 128;
    if (y < 20) for (int x = 0; x < 60; ++x) topInk |= SKRed(b.pixel(x, y)) < 128;
  }
  EXPECT_TRUE(leftInk && rightInk);  // overhangs both sides
  EXPECT_FALSE(topInk);              // vertically centred
}

TEST_F(ImageCategories, SaveHonoursForceAndReportsTheWrite) {
  const std::string p = path("page.jpg");
  { std::ofstream(p) << "old"; }
  // Without force an existing file is left alone. That is a successful result holding false, so
  // "not written" can be told apart from "failed"; the size of 3 bytes proves that "old" is still
  // there.
  auto kept = saveJPEGToPathForce(*solid(8, 8, 0xffu), p, false);
  ASSERT_TRUE(kept.ok());
  EXPECT_FALSE(*kept);
  EXPECT_EQ(fs::file_size(p), 3u);
  auto replaced = saveJPEGToPathForce(*solid(8, 8, 0xffu), p, true);
  ASSERT_TRUE(replaced.ok());
  EXPECT_TRUE(*replaced);
  EXPECT_TRUE(UIImageWithContentsOfFile(p).ok());
  // Nothing exists at this path yet, so the file is written even without force.
  auto png = savePNGToPathForce(*solid(8, 8, 0xffu), path("page.png"), false);
  ASSERT_TRUE(png.ok() && *png);
  EXPECT_EQ((*CGImageSource::createWithPath(path("page.png")))->format(), SKImageFormat::kPNG);
  // Force replaces a file but does not create missing directories.
  EXPECT_FALSE(savePNGToPathForce(*solid(8, 8, 0xffu), path("no/such/page.png"), true).ok());
}

TEST_F(ImageCategories, ScaleImageAtPathWritesAReducedCopyOrReportsTheFailure) {
  const std::string source = path("big.jpg"), target = path("small.jpg");
  auto jpeg = *SKEncodeJPEG(*solid(400, 200, 0x336699ffu)->CGImage(), 0.9);
  // The temporary stream is destroyed at the end of this statement, so the file is complete and
  // closed before the scaler opens it.
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));

  std::optional<Result<URL>> answer;
  std::atomic<bool> done{false};
  scaleImageAtPathToSizeSaveToPathWithCompressionCompletionHandler(source, {100, 50}, target, 0.7, [&](const Result<URL>& r) {
    // The answer is stored before the flag is raised, so whoever sees done as true finds the
    // answer filled in. Both are captured by reference and must outlive the handler, which is why
    // the test waits.
    answer.emplace(r);
    done = true;
  });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done.load(); }, 10));
  ASSERT_TRUE(answer->ok()) << answer->error().message;
  EXPECT_EQ(answer->value().path(), target);
  EXPECT_EQ((*CGImageSource::createWithPath(target))->pixelWidth(), 100);

  // A source that cannot be read is a failure, and the existing target stays.
  done = false;
  answer.reset();
  scaleImageAtPathToSizeSaveToPathWithCompressionCompletionHandler(path("missing.jpg"), {100, 50}, target, 0.7,
                                                                   [&](const Result<URL>& r) {
                                                                     answer.emplace(r);
                                                                     done = true;
                                                                   });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done.load(); }, 10));
  // The target left by the first call is still on disk at this point, and a failed read must not
  // remove it.
  EXPECT_FALSE(answer->ok());
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(ImageCategories, GreyCopyAndTimestampKeepTheSize) {
  // Right orientation swaps the reported size, so a 10 × 6 bitmap gives a 6 × 10 image, and the
  // grey copy takes that size.
  auto grey = UIImageAdditions::convertImageToGrayScale(*solid(10, 6, 0xff0000ffu, UIImageOrientationRight));
  ASSERT_TRUE(grey.ok());
  EXPECT_EQ((*grey)->CGImage()->format(), BitmapFormat::kGray);
  EXPECT_EQ((*grey)->CGImage()->width(), 6);  // size in points, orientation not applied to the draw
  // Pure red with value 255 becomes grey 76, about 30 percent, because the conversion weighs the
  // channels instead of averaging them.
  EXPECT_EQ(SKRed((*grey)->CGImage()->pixel(0, 0)), 76u);
  auto stamped = UIImageAdditions::timestampCGImageDateFormat(solid(300, 200, 0xffffffffu)->CGImage(), NSDate{1.7e9}, 2);
  ASSERT_TRUE(stamped.ok());
  EXPECT_EQ((*stamped)->CGImage()->width(), 300);
  EXPECT_EQ((*stamped)->CGImage()->height(), 200);
}
