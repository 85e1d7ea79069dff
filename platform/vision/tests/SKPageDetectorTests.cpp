// Tests of the page detector and the rectangle request on small drawn pictures.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "platform/imageio/ImageIO.h"
#include "platform/vision/CIDetector.h"
#include "platform/vision/SKEdges.h"
#include "platform/vision/SKPageDetector.h"
#include "platform/vision/SKReduction.h"
#include "platform/vision/Vision.h"

namespace {

using Quad = std::array<cv::Point2d, 4>;

BitmapPtr toBitmap(const cv::Mat& img) {
  auto bm = *Bitmap::create(img.cols, img.rows);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) {
      cv::Vec3b v = img.at<cv::Vec3b>(y, x);
      bm->setPixel(x, y, SKComposeRGBA(v[2], v[1], v[0], 255));
    }
  return bm;
}

// `clean` with light camera noise, the same for the same seed.
cv::Mat addNoise(const cv::Mat& clean, unsigned seed = 7) {
  cv::Mat img = clean.clone(), noise(img.size(), CV_16SC3), wide;
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 3);
  img.convertTo(wide, CV_16SC3);
  wide += noise;
  wide.convertTo(img, CV_8UC3);
  return img;
}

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
  return toBitmap(addNoise(img, seed));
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
  auto bm = toBitmap(img);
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

namespace {

// `face` (a drawn page) laid onto `scene` over `quad`, with a little noise over everything.
void lay(cv::Mat& scene, const cv::Mat& face, const Quad& quad) {
  std::vector<cv::Point2f> from{{0, 0}, {float(face.cols), 0}, {float(face.cols), float(face.rows)}, {0, float(face.rows)}}, to;
  for (auto& p : quad) to.emplace_back(float(p.x), float(p.y));
  cv::Mat warped, mask(scene.size(), CV_8U, cv::Scalar(0)), full(face.size(), CV_8U, cv::Scalar(255));
  cv::warpPerspective(face, warped, cv::getPerspectiveTransform(from, to), scene.size(), cv::INTER_AREA);
  cv::warpPerspective(full, mask, cv::getPerspectiveTransform(from, to), scene.size(), cv::INTER_LINEAR);
  for (int y = 0; y < scene.rows; ++y)
    for (int x = 0; x < scene.cols; ++x) {
      const int m = mask.at<uint8_t>(y, x);
      for (int c = 0; c < 3; ++c)
        scene.at<cv::Vec3b>(y, x)[c] = static_cast<uint8_t>((warped.at<cv::Vec3b>(y, x)[c] * m + scene.at<cv::Vec3b>(y, x)[c] * (255 - m)) / 255);
    }
}

// A desk with a soft, blotchy grain.
cv::Mat desk(cv::Size size, cv::Scalar base) {
  cv::Mat img(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const double k = 1 + 0.06 * std::sin(x * 0.05) * std::sin(y * 0.07) + 0.03 * std::sin(x * 0.31 + y * 0.17);
      for (int c = 0; c < 3; ++c) img.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uint8_t>(base[c] * k);
    }
  return img;
}

// A form: a frame just inside the paper's edge, a table and boxes to fill in.
cv::Mat formFace(cv::Size size) {
  cv::Mat f(size, CV_8UC3, cv::Scalar(245, 245, 245));
  const int w = size.width, h = size.height;
  cv::rectangle(f, cv::Point(w / 40, h / 40), cv::Point(w - w / 40, h - h / 40), cv::Scalar(30, 30, 30), 2);
  cv::rectangle(f, cv::Point(w / 20, h / 20), cv::Point(w - w / 20, h / 8), cv::Scalar(110, 110, 110), cv::FILLED);
  for (int r = 0; r < 6; ++r) cv::line(f, cv::Point(w / 20, h / 5 + r * h / 20), cv::Point(w - w / 20, h / 5 + r * h / 20), cv::Scalar(30, 30, 30), 1);
  for (int c = 0; c < 5; ++c) cv::line(f, cv::Point(w / 20 + c * (w - w / 10) / 4, h / 5), cv::Point(w / 20 + c * (w - w / 10) / 4, h / 5 + 5 * h / 20), cv::Scalar(30, 30, 30), 1);
  for (int b = 0; b < 6; ++b) {
    cv::putText(f, "name", cv::Point(w / 20, h / 2 + b * h / 14 + h / 40), cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(30, 30, 30), 1, cv::LINE_AA);
    cv::rectangle(f, cv::Point(w / 3, h / 2 + b * h / 14), cv::Point(w - w / 20, h / 2 + b * h / 14 + h / 22), cv::Scalar(30, 30, 30), 1);
  }
  return f;
}

std::vector<SKDetectedPage> stillPages(const cv::Mat& scene) { return SKDetectPages(*toBitmap(addNoise(scene)), SKStillImageSettings()); }

}  // namespace

// The still image's detection must give the page's own outline, not a box of its print.
TEST(SKPageDetector, StillImageFindsThePageNotTheBoxesOfItsPrint) {
  const cv::Size size(640, 480);
  struct Case {
    const char* name;
    cv::Mat face;
    Quad quad;
    cv::Scalar desk;
  };
  // A ruled sheet: rules across the whole width, a margin rule.
  cv::Mat pad(600, 450, CV_8UC3, cv::Scalar(150, 235, 250));
  for (int y = 70; y < 570; y += 22) cv::line(pad, cv::Point(0, y), cv::Point(450, y), cv::Scalar(190, 150, 120), 1, cv::LINE_AA);
  cv::line(pad, cv::Point(60, 30), cv::Point(60, 600), cv::Scalar(110, 110, 220), 1, cv::LINE_AA);
  // A receipt: long, narrow and small in the picture.
  cv::Mat receipt(700, 120, CV_8UC3, cv::Scalar(240, 240, 240));
  for (int y = 40; y < 680; y += 18) cv::putText(receipt, "item 1.99", cv::Point(8, y), cv::FONT_HERSHEY_PLAIN, 0.9, cv::Scalar(40, 40, 40), 1, cv::LINE_AA);
  // A printed sheet, white, for a cloth only a little darker than itself.
  cv::Mat sheet(620, 460, CV_8UC3, cv::Scalar(247, 247, 247));
  for (int y = 60; y < 580; y += 20) cv::putText(sheet, "quantity price item total", cv::Point(30, y), cv::FONT_HERSHEY_SIMPLEX, 0.55, cv::Scalar(40, 40, 40), 1, cv::LINE_AA);
  Case cases[] = {
      {"white page on a pale cloth", sheet, {cv::Point2d(180, 50), cv::Point2d(460, 64), cv::Point2d(446, 430), cv::Point2d(168, 418)}, cv::Scalar(236, 239, 240)},
      {"ruled sheet on a desk", pad, {cv::Point2d(170, 60), cv::Point2d(450, 70), cv::Point2d(440, 440), cv::Point2d(160, 430)}, cv::Scalar(90, 140, 190)},
      {"form with boxes on a dark desk", formFace(cv::Size(510, 660)), {cv::Point2d(200, 40), cv::Point2d(470, 50), cv::Point2d(480, 420), cv::Point2d(190, 430)}, cv::Scalar(50, 50, 45)},
      {"receipt of 7 % of the picture", receipt, {cv::Point2d(300, 60), cv::Point2d(362, 62), cv::Point2d(354, 418), cv::Point2d(292, 416)}, cv::Scalar(50, 60, 70)},
  };
  for (const Case& c : cases) {
    cv::Mat scene = desk(size, c.desk);
    lay(scene, c.face, c.quad);
    auto pages = stillPages(scene);
    ASSERT_EQ(pages.size(), 1u) << c.name;
    EXPECT_LT(maxCornerError(pages[0], c.quad), 6.0) << c.name;  // 1 % of the picture
  }
}

TEST(SKPageDetector, StillImageOfAPageFillingThePictureFindsNone) {
  // A flat scan: no desk anywhere, so any outline found would be a box of the form; the corner
  // editor then shows the whole picture, which is the page.
  EXPECT_TRUE(stillPages(formFace(cv::Size(480, 640))).empty());
}

// Two cards side by side: the detector reports the one it judges best. A guide that marks the
// other card (as a network's map marks the page it sees) must make the detector take that one,
// with the corners its own lines give; a guide that agrees with every outline changes nothing.
TEST(SKPageDetector, AGuideChoosesAmongTheLinesOwnQuadrilaterals) {
  const Quad left{cv::Point2d(30, 40), cv::Point2d(170, 48), cv::Point2d(164, 230), cv::Point2d(24, 222)};
  const Quad right{cv::Point2d(200, 60), cv::Point2d(300, 56), cv::Point2d(304, 200), cv::Point2d(204, 204)};
  cv::Mat img(260, 320, CV_8UC3, cv::Scalar(40, 45, 50));
  for (const Quad* q : {&left, &right}) {
    std::vector<cv::Point> poly;
    for (const auto& p : *q) poly.emplace_back(static_cast<int>(std::lround(p.x * 16)), static_cast<int>(std::lround(p.y * 16)));
    cv::fillConvexPoly(img, poly, cv::Scalar(235, 235, 235), cv::LINE_AA, 4);
  }
  auto bm = toBitmap(addNoise(img));
  auto share = [](const std::array<CGPoint, 4>& q, const Quad& marked) {
    std::vector<cv::Point2f> a, b, both;
    for (const auto& p : q) a.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    for (const auto& p : marked) b.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return cv::intersectConvexConvex(a, b, both) / std::max(1.0, std::fabs(cv::contourArea(a)));
  };
  const SKPageDetectorSettings plain = SKStillImageSettings();
  auto unguided = SKDetectPages(*bm, plain);
  ASSERT_EQ(unguided.size(), 1u);
  const bool tookLeft = maxCornerError(unguided[0], left) < 3;
  ASSERT_TRUE(tookLeft || maxCornerError(unguided[0], right) < 3);
  const Quad& other = tookLeft ? right : left;

  SKPageDetectorSettings guided = plain;
  guided.guideWeight = 0.4;
  guided.guide = [&](const std::array<CGPoint, 4>& q) { return share(q, other); };
  auto pages = SKDetectPages(*bm, guided);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_LT(maxCornerError(pages[0], other), 2.0);

  guided.guide = [](const std::array<CGPoint, 4>&) { return 1.0; };
  pages = SKDetectPages(*bm, guided);
  ASSERT_EQ(pages.size(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pages[0].corners[i], unguided[0].corners[i]);
}

// Detection starts by reducing the picture by a whole factor; its own reduction must give the
// very bytes of OpenCV's area reduction, or every corner found would move. Noise and smooth
// gradients (where block means land on halves), sizes with rows and columns past the last block,
// a row step wider than the row, and the factors a camera frame and a still image use.
TEST(WholeFactorReduction, GivesTheBytesOfOpenCVsAreaReduction) {
  std::mt19937 noise(9);
  for (cv::Size size : {cv::Size(1600, 1200), cv::Size(1280, 720), cv::Size(203, 157), cv::Size(37, 41)}) {
    cv::Mat wide(size.height, size.width + 7, CV_8UC4);
    cv::Mat picture = wide(cv::Rect(3, 0, size.width, size.height));
    for (bool smooth : {false, true}) {
      for (int y = 0; y < size.height; ++y) {
        auto* row = picture.ptr<uint8_t>(y);
        for (int x = 0; x < size.width * 4; ++x)
          row[x] = static_cast<uint8_t>(smooth ? (x / 4 + 3 * y + (x % 4) * 40) / 5 : noise());
      }
      for (int factor : {2, 3, 4, 5, 7, 16, 17}) {
        const int w = size.width / factor, h = size.height / factor;
        cv::Mat expected;
        cv::resize(picture(cv::Rect(0, 0, w * factor, h * factor)), expected, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        const cv::Mat got = SKReduceByWholeFactor(picture, factor);
        ASSERT_EQ(got.size(), expected.size()) << size << " by " << factor;
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << size << " by " << factor << (smooth ? " smooth" : " noise");
      }
    }
  }
}

// Pictures for the edge finders: noise, sparse full-range dots (the largest responses), a ramp
// with noise and blurred levels (ties between neighbours), at sizes down to one pixel and one
// not a multiple of the vector width.
std::vector<cv::Mat> edgePictures() {
  std::mt19937 noise(21);
  std::vector<cv::Mat> out;
  for (cv::Size size : {cv::Size(1, 1), cv::Size(1, 9), cv::Size(9, 1), cv::Size(2, 3), cv::Size(13, 7),
                        cv::Size(37, 41), cv::Size(203, 157)}) {
    for (int kind = 0; kind < 4; ++kind) {
      cv::Mat img(size, CV_8UC4);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width * 4; ++x) {
          const unsigned r = noise();
          img.ptr<uint8_t>(y)[x] = static_cast<uint8_t>(kind == 0 ? r : kind == 1 ? (r % 5 == 0) * 255
                                                          : kind == 2 ? x * 3 + y * 5 + r % 24 : (r % 3) * 100);
        }
      if (kind == 3) cv::GaussianBlur(img, img, cv::Size(3, 3), 1);
      out.push_back(img);
    }
  }
  return out;
}

TEST(PageEdges, StrongestSobelGivesOpenCVsResponsesInTheStrongestChannel) {
  for (const cv::Mat& img : edgePictures()) {
    cv::Mat gx, gy, dx, dy;
    cv::Sobel(img, gx, CV_16S, 1, 0, 3);
    cv::Sobel(img, gy, CV_16S, 0, 1, 3);
    SKStrongestSobel(img, dx, dy);
    ASSERT_EQ(dx.size(), img.size());
    for (int y = 0; y < img.rows; ++y)
      for (int x = 0; x < img.cols; ++x) {
        const auto vx = gx.at<cv::Vec4s>(y, x), vy = gy.at<cv::Vec4s>(y, x);
        int best = 1;  // channel 0 is alpha; the first of equals wins
        for (int c = 2; c < 4; ++c)
          if (vx[c] * vx[c] + vy[c] * vy[c] > vx[best] * vx[best] + vy[best] * vy[best]) best = c;
        ASSERT_EQ(dx.at<int16_t>(y, x), vx[best]) << img.size() << " at " << x << "," << y;
        ASSERT_EQ(dy.at<int16_t>(y, x), vy[best]) << img.size() << " at " << x << "," << y;
      }
  }
}

TEST(PageEdges, CannyGivesOpenCVsEdges) {
  for (const cv::Mat& img : edgePictures()) {
    cv::Mat dx, dy;
    SKStrongestSobel(img, dx, dy);
    for (auto [low, high] : {std::pair{18, 45}, std::pair{12, 30}, std::pair{0, 10}, std::pair{7, 7}}) {
      cv::Mat expected, got;
      cv::Canny(dx, dy, expected, low, high, true);
      SKCannyL2(dx, dy, got, low, high);
      ASSERT_EQ(got.size(), expected.size());
      EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << img.size() << " thresholds " << low << ", " << high;
    }
  }
}
