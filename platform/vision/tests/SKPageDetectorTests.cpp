// Tests of the page detector and the rectangle request on small drawn pictures.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>

#include "platform/imageio/ImageIO.h"
#include "platform/vision/CIDetector.h"
#include "platform/vision/SKPageDetector.h"
#include "platform/vision/Vision.h"

namespace {

using Quad = std::array<cv::Point2d, 4>;

// A picture of `size` with a flat background, a page drawn as `quad` (antialiased, with a few
// dark text bars), light noise, converted to a bitmap.
BitmapPtr drawPage(cv::Size size, cv::Scalar background, cv::Scalar page, const Quad& quad, unsigned seed = 1) {
  cv::Mat img(size, CV_8UC3, background);
  std::vector<cv::Point> poly;
  for (auto& p : quad) poly.emplace_back(static_cast<int>(std::lround(p.x * 16)), static_cast<int>(std::lround(p.y * 16)));
  cv::fillConvexPoly(img, poly, page, cv::LINE_AA, 4);
  // Text lines inside the page.
  cv::Point2d c = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25;
  for (int i = -3; i <= 3; ++i) {
    cv::Point2d a = c + (quad[0] - quad[3]) * (0.1 * i) + (quad[1] - quad[0]) * -0.3;
    cv::line(img, a, a + (quad[1] - quad[0]) * 0.6, cv::Scalar(40, 40, 40), 1, cv::LINE_AA);
  }
  cv::Mat noise(size, CV_16SC3);
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 3);
  cv::Mat wide;
  img.convertTo(wide, CV_16SC3);
  wide += noise;
  wide.convertTo(img, CV_8UC3);
  auto bm = *Bitmap::create(size.width, size.height);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      cv::Vec3b v = img.at<cv::Vec3b>(y, x);
      bm->setPixel(x, y, SKComposeRGBA(v[2], v[1], v[0], 255));
    }
  return bm;
}

double maxCornerError(const SKDetectedPage& page, const Quad& truth) {
  double worst = 0;
  for (int i = 0; i < 4; ++i)
    worst = std::max(worst, std::hypot(page.corners[i].x - truth[i].x, page.corners[i].y - truth[i].y));
  return worst;
}

const Quad kTilted{cv::Point2d(90, 50), cv::Point2d(250, 62), cv::Point2d(236, 215), cv::Point2d(80, 200)};

}  // namespace

TEST(SKPageDetector, FindsThePageOnDifferentBackgrounds) {
  struct Case {
    const char* name;
    cv::Scalar background, page;
  } cases[] = {
      {"dark desk", cv::Scalar(40, 45, 50), cv::Scalar(235, 235, 235)},
      {"white on white", cv::Scalar(205, 208, 210), cv::Scalar(240, 240, 240)},
      {"same brightness, other colour", cv::Scalar(200, 120, 60), cv::Scalar(120, 140, 160)},
  };
  for (const Case& c : cases) {
    auto bm = drawPage(cv::Size(320, 260), c.background, c.page, kTilted);
    auto pages = SKDetectPages(*bm, SKPageDetectorSettings{});
    ASSERT_EQ(pages.size(), 1u) << c.name;
    EXPECT_LT(maxCornerError(pages[0], kTilted), 1.5) << c.name;
    EXPECT_GT(pages[0].confidence, 0.8) << c.name;
  }
}

TEST(SKPageDetector, CornerOutsideThePictureIsWhereTheSidesMeet) {
  const Quad quad{cv::Point2d(-12, 30), cv::Point2d(200, 20), cv::Point2d(210, 230), cv::Point2d(10, 240)};
  auto bm = drawPage(cv::Size(320, 260), cv::Scalar(40, 45, 50), cv::Scalar(235, 235, 235), quad);
  auto pages = SKDetectPages(*bm, SKPageDetectorSettings{});
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_LT(maxCornerError(pages[0], quad), 2.0);
  EXPECT_LT(pages[0].corners[0].x, 0);
}

TEST(SKPageDetector, NothingInAPictureWithoutAPage) {
  cv::Mat img(240, 320, CV_8UC3);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) img.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 255 / 320, y, 128);
  cv::circle(img, cv::Point(160, 120), 60, cv::Scalar(250, 250, 250), -1, cv::LINE_AA);
  auto bm = *Bitmap::create(img.cols, img.rows);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) {
      cv::Vec3b v = img.at<cv::Vec3b>(y, x);
      bm->setPixel(x, y, SKComposeRGBA(v[2], v[1], v[0], 255));
    }
  SKPageDetectorSettings settings;
  settings.minimumConfidence = 0.5;
  EXPECT_TRUE(SKDetectPages(*bm, settings).empty());
}

TEST(SKPageDetector, SettingsRuleOutShapes) {
  // A trapezium whose corners are 14° off square.
  const Quad skewed{cv::Point2d(110, 50), cv::Point2d(210, 50), cv::Point2d(250, 210), cv::Point2d(70, 210)};
  struct Case {
    const char* name;
    const Quad& quad;
    SKPageDetectorSettings settings;
    bool found;
  } cases[] = {
      {"defaults", kTilted, {}, true},
      {"larger minimum size", kTilted, {.minimumSize = 0.7}, false},
      {"squarer pages only", kTilted, {.minimumAspectRatio = 0.97}, false},
      {"confidence above any", kTilted, {.minimumConfidence = 1.01}, false},
      {"skewed within tolerance", skewed, {}, true},
      {"skewed beyond tolerance", skewed, {.quadratureTolerance = 10}, false},
  };
  for (const Case& c : cases) {
    auto bm = drawPage(cv::Size(320, 260), cv::Scalar(40, 45, 50), cv::Scalar(235, 235, 235), c.quad);
    EXPECT_EQ(!SKDetectPages(*bm, c.settings).empty(), c.found) << c.name;
  }
}

TEST(VNDetectRectanglesRequest, ReportsNormalisedCornersWithTheOriginBottomLeft) {
  auto bm = drawPage(cv::Size(320, 260), cv::Scalar(40, 45, 50), cv::Scalar(235, 235, 235), kTilted);
  bool called = false;
  auto request = std::make_shared<VNDetectRectanglesRequest>(
      [&](VNDetectRectanglesRequest&, const std::optional<NSError>& error) { called = !error; });
  request->setMinimumAspectRatio(0.3f);
  request->setMaximumAspectRatio(1.0f);
  VNImageRequestHandler handler(bm);
  ASSERT_TRUE(handler.performRequests({request}));
  EXPECT_TRUE(called);
  ASSERT_TRUE(request->results());
  ASSERT_EQ(request->results()->size(), 1u);
  const VNRectangleObservation& o = request->results()->front();
  EXPECT_NEAR(o.topLeft.x, 90.0 / 320, 0.006);
  EXPECT_NEAR(o.topLeft.y, 1 - 50.0 / 260, 0.006);
  EXPECT_NEAR(o.bottomRight.x, 236.0 / 320, 0.006);
  EXPECT_NEAR(o.bottomRight.y, 1 - 215.0 / 260, 0.006);
  EXPECT_NEAR(o.boundingBox.origin.y, 1 - 215.0 / 260, 0.006);
}

TEST(VNDetectRectanglesRequest, RefusesSettingsOutOfRange) {
  auto bm = drawPage(cv::Size(64, 64), cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255), kTilted);
  auto request = std::make_shared<VNDetectRectanglesRequest>();
  request->setMinimumAspectRatio(0.8f);
  request->setMaximumAspectRatio(0.5f);
  auto result = VNImageRequestHandler(bm).performRequests({request});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, VNErrorInvalidArgument);
  EXPECT_FALSE(request->results());
}

TEST(VNImageRequestHandler, FileCornersAreForTheUprightPicture) {
  // The page sits in the top-left quarter of the upright picture; the file stores the picture
  // turned a quarter and says so in its EXIF orientation.
  const Quad upright{cv::Point2d(20, 20), cv::Point2d(150, 24), cv::Point2d(146, 190), cv::Point2d(18, 186)};
  auto bm = drawPage(cv::Size(320, 260), cv::Scalar(40, 45, 50), cv::Scalar(235, 235, 235), upright);
  std::string dir = ::testing::TempDir();
  struct Case {
    int orientation;  // UIImageOrientation code the file carries
    int storedTurn;   // orientation code that turns the upright picture into the stored one
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}};
  for (const Case& c : cases) {
    auto stored = *SKBitmapApplyOrientation(*bm, c.storedTurn);
    std::string path = dir + "/turned-" + std::to_string(c.orientation) + ".jpg";
    auto jpeg = *SKEncodeJPEG(*stored, 0.95, c.orientation);
    ASSERT_TRUE(SKWriteFileAtomically(path, jpeg.data(), jpeg.size()));
    auto request = std::make_shared<VNDetectRectanglesRequest>();
    request->setMinimumAspectRatio(0.3f);
    request->setMaximumAspectRatio(1.0f);
    ASSERT_TRUE(VNImageRequestHandler(URL::fileURLWithPath(path)).performRequests({request})) << c.orientation;
    ASSERT_EQ(request->results()->size(), 1u) << c.orientation;
    const auto& o = request->results()->front();
    EXPECT_NEAR(o.topLeft.x, 20.0 / 320, 0.01) << c.orientation;
    EXPECT_NEAR(o.topLeft.y, 1 - 20.0 / 260, 0.01) << c.orientation;
    EXPECT_NEAR(o.bottomRight.x, 146.0 / 320, 0.01) << c.orientation;
    std::filesystem::remove(path);
  }
}

TEST(VNImageRequestHandler, UnreadableFileFailsTheRequest) {
  std::string path = ::testing::TempDir() + "/not-an-image.jpg";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("plain text, not a picture", f);
    std::fclose(f);
  }
  std::optional<NSError> seen;
  auto request = std::make_shared<VNDetectRectanglesRequest>(
      [&](VNDetectRectanglesRequest&, const std::optional<NSError>& error) { seen = error; });
  for (const std::string& p : {path, ::testing::TempDir() + "/missing.jpg"}) {
    seen.reset();
    auto result = VNImageRequestHandler(URL::fileURLWithPath(p)).performRequests({request});
    ASSERT_FALSE(result) << p;
    EXPECT_EQ(result.error().code, VNErrorInvalidImage);
    ASSERT_TRUE(seen) << p;
    EXPECT_FALSE(request->results());
  }
  std::filesystem::remove(path);
}

TEST(CIDetector, RectangleFeatureInImageCoordinatesYUp) {
  EXPECT_EQ(CIDetector::detectorOfType("CIDetectorTypeFace"), nullptr);
  auto detector = CIDetector::detectorOfType(CIDetectorTypeRectangle, {{CIDetectorAccuracy, CIDetectorAccuracyLow}});
  ASSERT_TRUE(detector);
  auto bm = drawPage(cv::Size(320, 260), cv::Scalar(40, 45, 50), cv::Scalar(235, 235, 235), kTilted);
  auto features = detector->featuresInImage(CIImage::imageWithCGImage(bm));
  ASSERT_EQ(features.size(), 1u);
  // Pixel centre (90, 50) from the top is the point (90.5, 260 − 50.5) of the y-up image.
  EXPECT_NEAR(features[0].topLeft.x, 90.5, 1.5);
  EXPECT_NEAR(features[0].topLeft.y, 209.5, 1.5);
  EXPECT_NEAR(features[0].bottomRight.y, 44.5, 1.5);
  EXPECT_TRUE(detector->featuresInImage(CIImage()).empty());
}
