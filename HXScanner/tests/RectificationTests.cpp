#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "HXScanner/HXPageGeometry.h"
#include "HXScanner/HXPixConversion.h"
#include "HXScanner/HXProcessImage.h"
#include "HXScanner/HXRectifyPix.h"
#include "HXScanner/HXScannerError.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/ImageIO.h"

namespace {

HXCorners rectangle(double x0, double y0, double x1, double y1) {
  return {CGPointMake(x0, y0), CGPointMake(x1, y0), CGPointMake(x1, y1), CGPointMake(x0, y1)};
}

PixPtr blankPix(int w, int h) { return SKAdoptPix(pixCreate(w, h, 32)); }

void expectProcessingError(const NSError& e) {
  EXPECT_EQ(e.domain, "com.halvorix.hxcamera");
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.message, "Unable to process image. Please try retaking the image and trying again.");
}

}  // namespace

TEST(Rectification, WorkedExamplesOfTheOutputSize) {
  struct Case {
    const char* name;
    HXCorners corners;
    long ppi;
    double pw, ph;
    HXPixelSize expected;
  } cases[] = {
      {"upright letter", rectangle(0, 0, 1000, 1294), 200, 8.5, 11, {1709, 2211}},
      {"sideways letter", rectangle(0, 0, 1294, 1000), 200, 8.5, 11, {2211, 1709}},
      {"clamped to 2592", rectangle(0, 0, 3000, 4000), 200, 8.5, 11, {1704, 2205}},
      {"raised to 320", rectangle(0, 0, 200, 250), 150, 8.5, 11, {1297, 1678}},
  };
  for (const Case& c : cases) {
    auto size = HXRectifiedPixelSize(c.corners, 5000, 5000, c.ppi, c.pw, c.ph);
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(*size, c.expected) << c.name;
  }
  CGSize ef = HXRectifiedOutputSize(rectangle(0, 0, 1000, 1294), 8.5 / 11);
  EXPECT_NEAR(ef.width, 999.909, 1e-3);
  EXPECT_EQ(ef.height, 1294);
  ef = HXRectifiedOutputSize(rectangle(0, 0, 3000, 4000), 8.5 / 11);
  EXPECT_NEAR(ef.width, 2002.909, 1e-3);
  EXPECT_NEAR(ef.height, 2592, 1e-9);
}

TEST(Rectification, DegenerateInputGivesTheProcessingError) {
  struct Case {
    const char* name;
    HXCorners corners;
    long ppi;
    double pw, ph;
  } cases[] = {
      {"coincident corners", {CGPointMake(10, 10), CGPointMake(10, 10), CGPointMake(500, 600), CGPointMake(10, 600)}, 200, 8.5, 11},
      {"collinear corners", {CGPointMake(0, 0), CGPointMake(100, 100), CGPointMake(200, 200), CGPointMake(0, 300)}, 200, 8.5, 11},
      {"all in one point", rectangle(5, 5, 5, 5), 200, 8.5, 11},
      {"not a number", {CGPointMake(NAN, 0), CGPointMake(100, 0), CGPointMake(100, 100), CGPointMake(0, 100)}, 200, 8.5, 11},
      {"less than one pixel per inch", rectangle(0, 0, 300, 400), 200, 400, 500},
      {"zero ppi", rectangle(0, 0, 1000, 1294), 0, 8.5, 11},
      {"huge ppi", rectangle(0, 0, 1000, 1294), 2000000000, 8.5, 11},
      {"zero paper width", rectangle(0, 0, 1000, 1294), 200, 0, 11},
  };
  for (const Case& c : cases) {
    auto size = HXRectifiedPixelSize(c.corners, 2000, 2000, c.ppi, c.pw, c.ph);
    ASSERT_FALSE(size) << c.name;
    expectProcessingError(size.error());
  }
  PixPtr pix = blankPix(100, 100);
  auto warped = HXRectifyPix(pix.get(), rectangle(0.5, 0.5, 0.5, 0.5), 200, 8.5, 11);
  ASSERT_FALSE(warped);
  expectProcessingError(warped.error());
}

TEST(Rectification, AspectRatioOfAPageSeenInPerspective) {
  // A 0.75-wide page standing in 3-D, tilted about both axes, photographed by a pinhole camera
  // of focal length 1500 whose principal point is the centre of a 3000 × 4000 image.
  const double f = 1500, cx = 1499.5, cy = 1999.5;
  const double pageW = 0.75, pageH = 1.0;
  auto project = [&](double u, double v) {
    // Page point (u, v) in world space: rotate by 20° about x and 15° about y, push to z = 3.
    double x = u - pageW / 2, y = v - pageH / 2, z = 0;
    const double ax = 20 * M_PI / 180, ay = 15 * M_PI / 180;
    double y1 = y * std::cos(ax) - z * std::sin(ax), z1 = y * std::sin(ax) + z * std::cos(ax);
    double x2 = x * std::cos(ay) + z1 * std::sin(ay), z2 = -x * std::sin(ay) + z1 * std::cos(ay) + 3;
    return CGPointMake(cx + f * x2 / z2, cy + f * y1 / z2);
  };
  HXCorners corners = {project(0, 0), project(pageW, 0), project(pageW, pageH), project(0, pageH)};
  EXPECT_NEAR(HXEstimatePageAspectRatio(corners, 3000, 4000), 0.75, 0.0075);
  // A rectangle seen straight on is a parallelogram: the ratio is that of its sides.
  EXPECT_NEAR(HXEstimatePageAspectRatio(rectangle(0, 0, 1000, 1294), 3000, 4000), 1000.0 / 1294, 1e-6);
}

TEST(Rectification, PageSizeInInches) {
  PixPtr pix = blankPix(1000, 1000);
  struct Case {
    const char* name;
    int paperSize;
    HXCorners corners;
    double width, height;
  } cases[] = {
      {"automatic square", 0, rectangle(0, 0, 1, 1), 11, 11},
      {"automatic ratio 0.5", 0, rectangle(0.25, 0, 0.75, 1), 5.5, 11},
      {"automatic ratio 2", 0, rectangle(0, 0.25, 1, 0.75), 4.25, 8.5},
      {"automatic near letter", 0, rectangle(0, 0, 0.77, 1), 8.5, 11},
      {"narrow receipt ratio 0.25", 7, rectangle(0.375, 0, 0.625, 1), 2.25, 9},
      {"fixed A4", 2, rectangle(0, 0, 1, 1), 8.3, 11.7},
  };
  for (const Case& c : cases) {
    auto inches = HXProcessImage::pageSizeInInches(pix.get(), c.paperSize, c.corners);
    ASSERT_TRUE(inches) << c.name;
    EXPECT_NEAR(inches->width, c.width, 1e-6) << c.name;
    EXPECT_NEAR(inches->height, c.height, 1e-6) << c.name;
  }
  EXPECT_FALSE(HXProcessImage::pageSizeInInches(pix.get(), 0, rectangle(0.5, 0.5, 0.5, 0.5)));
}

TEST(Rectification, WarpSamplesTheQuadrilateralAndFillsOutside) {
  // A 40 × 30 source whose pixel (x, y) holds x in red and y in green.
  const int w = 40, h = 30;
  PixPtr src = SKAdoptPix(pixCreate(w, h, 32));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixSetPixel(src.get(), x, y, SKComposeRGBA(x, y, 0, 255));

  // The full image: the flag is off, so the last column and row (beyond w − 2, h − 2) are fill.
  auto c = HXProjectiveCoefficientsForCorners(HXCornersInPixels(rectangle(0, 0, 1, 1), w, h), w, h);
  ASSERT_TRUE(c);
  auto out = HXProjectiveWarpSampled(src.get(), w, h, *c, kHXRectifyFill, false);
  ASSERT_TRUE(out);
  // Rows and columns step by one H-th and W-th of the edges from the bottom-right corner:
  // output (j, i) samples ((w − 1)(j + 1) / W, (h − 1)(i + 1) / H), rounded.
  l_uint32 v = 0;
  for (auto [j, i] : {std::pair{0, 0}, {10, 5}, {37, 27}}) {
    pixGetPixel(out->get(), j, i, &v);
    const int sx = static_cast<int>(std::floor((w - 1) * (j + 1.0) / w + 0.5));
    const int sy = static_cast<int>(std::floor((h - 1) * (i + 1.0) / h + 0.5));
    EXPECT_EQ(v, SKComposeRGBA(sx, sy, 0, 255)) << j << "," << i;
  }
  pixGetPixel(out->get(), w - 1, 5, &v);
  EXPECT_EQ(v, kHXRectifyFill);
  pixGetPixel(out->get(), 5, h - 1, &v);
  EXPECT_EQ(v, kHXRectifyFill);

  // Corners within half a pixel of the right and bottom edges: every read stays inside (ASan
  // watches) and the far pixels sample the last column and row.
  HXCorners edge = {CGPointMake(1, 1), CGPointMake(w - 0.2, 1), CGPointMake(w - 0.2, h - 0.2), CGPointMake(1, h - 0.2)};
  c = HXProjectiveCoefficientsForCorners(edge, w, h);
  ASSERT_TRUE(c);
  out = HXProjectiveWarpSampled(src.get(), w, h, *c, kHXRectifyFill, true);
  ASSERT_TRUE(out);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixGetPixel(out->get(), x, y, &v);
      ASSERT_NE(v, kHXRectifyFill);
    }
  }
}

TEST(Rectification, RectifiesAPhotoFileUpright) {
  // A 600 × 800 photo stored turned (EXIF orientation "right"): its upright picture is 800 × 600
  // with a white page between (0.25, 0.25) and (0.75, 0.75) on blue.
  auto stored = Bitmap::create(600, 800);
  ASSERT_TRUE(stored);
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 600; ++x) {
      // Upright point (u, v) is stored at (x, y) = (v, 799 − u) for orientation 3.
      const int u = 799 - y, v = x;
      const bool page = u >= 200 && u < 600 && v >= 150 && v < 450;
      (*stored)->setPixel(x, y, page ? SKComposeRGBA(255, 255, 255, 255) : SKComposeRGBA(0, 0, 200, 255));
    }
  auto jpeg = SKEncodeJPEG(**stored, 0.95, UIImageOrientationRight);
  ASSERT_TRUE(jpeg);
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "rectify";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "photo.jpeg").string();
  ASSERT_TRUE(SKWriteFileAtomically(file, jpeg->data(), jpeg->size()));

  auto image = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(URL::fileURLWithPath(file), 1,
                                                                     rectangle(0.25, 0.25, 0.75, 0.75), 100);
  ASSERT_TRUE(image) << image.error().message;
  // 400 × 300 px of landscape page on Letter: E = 400, F = 400 × 8.5 / 11; crossed, so 11 inches
  // along E: n = 36, s = 100 / 36.
  EXPECT_EQ((*image)->CGImage()->width(), 1111);
  EXPECT_EQ((*image)->CGImage()->height(), 858);
  EXPECT_EQ((*image)->imageOrientation(), UIImageOrientationUp);
  const uint32_t centre = (*image)->CGImage()->pixel(555, 429);
  EXPECT_GT(SKRed(centre), 240u);
  EXPECT_GT(SKBlue(centre), 240u);

  auto missing = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(URL::fileURLWithPath((dir / "none.jpeg").string()),
                                                                       1, rectangle(0, 0, 1, 1), 100);
  ASSERT_FALSE(missing);
  expectProcessingError(missing.error());
}

TEST(Rectification, AsynchronousFormAnswersOnTheMainQueue) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "rectify-async";
  std::filesystem::create_directories(dir);
  const std::string broken = (dir / "broken.jpeg").string();
  const uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'};
  ASSERT_TRUE(SKWriteFileAtomically(broken, bytes, sizeof bytes));
  auto stored = Bitmap::create(300, 400);
  ASSERT_TRUE(stored);
  auto jpeg = SKEncodeJPEG(**stored, 0.9);
  ASSERT_TRUE(jpeg);
  const std::string good = (dir / "good.jpeg").string();
  ASSERT_TRUE(SKWriteFileAtomically(good, jpeg->data(), jpeg->size()));

  struct Answer {
    bool done = false;
    bool onMain = false;
    UIImagePtr image;
    CGSize inches;
    std::optional<NSError> error;
  } bad, ok;
  auto handler = [](Answer* a) {
    return [a](UIImagePtr image, CGSize inches, std::optional<NSError> error) {
      a->done = true;
      a->onMain = DispatchQueue::isMainThread();
      a->image = image;
      a->inches = inches;
      a->error = error;
    };
  };
  HXProcessImage::rectifyImageForFilePaperSizeCornersPpiCompletionHandler(URL::fileURLWithPath(broken), 0,
                                                                         rectangle(0, 0, 1, 1), 100, handler(&bad));
  HXProcessImage::rectifyImageForFilePaperSizeCornersPpiCompletionHandler(URL::fileURLWithPath(good), 0,
                                                                         rectangle(0.1, 0.1, 0.9, 0.9), 100, handler(&ok));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return bad.done && ok.done; }, 20));
  EXPECT_TRUE(bad.onMain);
  EXPECT_FALSE(bad.image);
  EXPECT_EQ(bad.inches, CGSizeZero);
  ASSERT_TRUE(bad.error);
  expectProcessingError(*bad.error);

  EXPECT_TRUE(ok.onMain);
  ASSERT_TRUE(ok.image);
  EXPECT_FALSE(ok.error);
  // 240 × 320 px corners: ratio 0.75 lies within 5 % of Letter.
  EXPECT_EQ(ok.inches, CGSizeMake(8.5, 11));
}

TEST(Rectification, SteepPhotoOfAPortraitPageComesOutPortrait) {
  // A Letter page lying on a table, photographed from low down: the camera (focal length 1200,
  // 1600 × 1200 picture) looks at it tilted 62° from straight down, so the sides running away
  // are foreshortened below the length of the near edge.
  const int w = 1600, h = 1200;
  const double f = 1200, cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double pageW = 8.5, pageH = 11, tilt = 62 * M_PI / 180, distance = 24;
  auto project = [&](double u, double v) {
    const double x = u - pageW / 2, y = v - pageH / 2;
    const double yc = y * std::cos(tilt), zc = y * std::sin(tilt) + distance;
    return CGPointMake(cx + f * x / zc, cy + f * yc / zc);
  };
  const HXCorners corners = {project(0, 0), project(pageW, 0), project(pageW, pageH), project(0, pageH)};
  const double top = std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
  const double left = std::hypot(corners[3].x - corners[0].x, corners[3].y - corners[0].y);
  ASSERT_GT(top, left) << "the photo must be steep enough to mislead the edge lengths";

  // The photo itself: a grey table, a white page with dark lines of text across it.
  auto photo = Bitmap::create(w, h);
  ASSERT_TRUE(photo);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The table point seen at (x, y), in page inches ×100 from the page's top-left corner.
      const double k = (y - cy) / f;
      const double py = distance * k / (std::cos(tilt) - k * std::sin(tilt));
      const double zc = py * std::sin(tilt) + distance;
      const double u = ((x - cx) / f * zc + pageW / 2) * 100, v = (py + pageH / 2) * 100;
      uint8_t level = 90;
      if (u >= 0 && u < 850 && v >= 0 && v < 1100) {
        const bool text = u > 100 && u < 750 && v > 100 && v < 1000 && static_cast<int>(v) % 40 < 12;
        level = text ? 40 : 245;
      }
      (*photo)->setPixel(x, y, SKComposeRGBA(level, level, level, 255));
    }
  auto jpeg = SKEncodeJPEG(**photo, 0.9);
  ASSERT_TRUE(jpeg);
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "rectify-steep";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "steep.jpeg").string();
  ASSERT_TRUE(SKWriteFileAtomically(file, jpeg->data(), jpeg->size()));

  HXCorners unit;
  for (int i = 0; i < 4; ++i) unit[i] = CGPointMake(corners[i].x / w, corners[i].y / h);
  for (HXPaperSize size : {HXPaperSize(1), HXPaperSize(0)}) {  // Letter, automatic
    auto image = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(URL::fileURLWithPath(file), size, unit, 100);
    ASSERT_TRUE(image) << image.error().message;
    const Bitmap& out = *(*image)->CGImage();
    // Letter is given as such; the automatic size comes from the estimate, a few per cent off
    // at this slant.
    EXPECT_NEAR(static_cast<double>(out.width()) / out.height(), 8.5 / 11, size == 1 ? 0.01 : 0.08) << "paper size " << size;
    // The text lines run across the page: along a column the output changes from paper to ink
    // and back many times, along a row of text it stays dark.
    int changes = 0;
    bool dark = false;
    for (int y = 0; y < out.height(); ++y) {
      const bool d = SKRed(out.pixel(out.width() / 2, y)) < 140;
      changes += d != dark;
      dark = d;
    }
    EXPECT_GT(changes, 30) << "paper size " << size;
  }
  // Where the edge lengths and the estimate agree the Part's rule stands: a sideways page stays
  // landscape.
  const HXCorners sideways = rectangle(0, 0, 1294, 1000);
  EXPECT_GT(HXRectifiedOutputSize(sideways, 8.5 / 11, HXEstimatePageAspectRatio(sideways, 3000, 3000)).width, 1293);
}

// The scan decodes the photo the preview rectifies ahead of time. That decode stands in for the
// file only while the file is what was decoded: a photo replaced since is read again.
TEST(Rectification, ADecodeMadeAheadServesOnlyTheUnchangedFile) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "rectify-ahead";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "photo.jpeg").string();
  auto write = [&](int width, int height, uint32_t colour) {
    auto picture = Bitmap::create(width, height);
    ASSERT_TRUE(picture);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) (*picture)->setPixel(x, y, colour);
    auto jpeg = SKEncodeJPEG(**picture, 0.95);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(SKWriteFileAtomically(file, jpeg->data(), jpeg->size()));
  };
  const uint32_t red = SKComposeRGBA(220, 0, 0, 255), blue = SKComposeRGBA(0, 0, 220, 255);
  auto rectified = [&] {
    auto image = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(URL::fileURLWithPath(file), 1,
                                                                       rectangle(0, 0, 1, 1), 50);
    EXPECT_TRUE(image) << image.error().message;
    return image ? (*image)->CGImage()->pixel(10, 10) : 0u;
  };
  struct Case {
    const char* name;
    bool replaced, discarded;
  } cases[] = {{"unchanged", false, false}, {"replaced after the decode", true, false}, {"let go", false, true}};
  for (const Case& c : cases) {
    write(400, 300, red);
    HXProcessImage::prefetchImageForFile(URL::fileURLWithPath(file));
    HXProcessImage::waitForPrefetchedImage();
    if (c.replaced) write(300, 400, blue);
    if (c.discarded) HXProcessImage::discardPrefetchedImage();
    const uint32_t centre = rectified();
    EXPECT_EQ(SKBlue(centre) > 200, c.replaced) << c.name;
    EXPECT_EQ(SKRed(centre) > 200, !c.replaced) << c.name;
  }
  HXProcessImage::discardPrefetchedImage();
}
