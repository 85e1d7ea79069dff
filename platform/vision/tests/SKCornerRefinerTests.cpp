// Tests for the corner refiner: the patches it reads, and what it makes of real photos.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/imageio/ImageIO.h"
#include "platform/vision/SKCornerRefiner.h"
#include "platform/vision/SKPageSegmenter.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = SKANVO_SOURCE_DIR;
const fs::path kModel = kSource / "resources" / "SKCornerRefiner.onnx";

using Quad = std::array<CGPoint, 4>;

double mean(const cv::Mat& rgb, cv::Rect r) { return cv::mean(rgb(r))[0]; }

}  // namespace

// Whatever way the page is turned and whichever corner, the patch has the corner at its middle
// and the page towards its lower right; picture and patch points map back and forth.
TEST(CornerPatch, PutsThePageTowardsTheLowerRight) {
  auto picture = *Bitmap::create(800, 600);
  cv::Mat words(600, 800, CV_8UC4, picture->data());
  words.setTo(cv::Scalar(255, 40, 40, 40));  // bytes A, B, G, R: dark grey
  const Quad page = {CGPointMake(260, 90), CGPointMake(640, 170), CGPointMake(560, 520), CGPointMake(170, 430)};
  std::vector<cv::Point> poly;
  for (CGPoint p : page) poly.emplace_back(cvRound(p.x), cvRound(p.y));
  cv::fillConvexPoly(words, poly, cv::Scalar(255, 230, 230, 230));
  constexpr int n = kSKCornerPatchSide, h = n / 2;
  for (int i = 0; i < 4; ++i) {
    const SKCornerPatchFrame frame = SKCornerPatchFrameOf(page, i);
    const CGPoint middle = frame.toPatch(page[i]);
    EXPECT_NEAR(middle.x, (n - 1) / 2.0, 1e-9) << i;
    EXPECT_NEAR(middle.y, (n - 1) / 2.0, 1e-9) << i;
    const CGPoint back = frame.toPicture(frame.toPatch(CGPointMake(300, 200)));
    EXPECT_NEAR(back.x, 300, 1e-9) << i;
    EXPECT_NEAR(back.y, 200, 1e-9) << i;
    const cv::Mat patch = SKCornerPatch(*picture, frame);
    ASSERT_EQ(patch.type(), CV_8UC3);
    // Inside the corner (lower right, clear of the sides) the page; across it the desk.
    EXPECT_GT(mean(patch, cv::Rect(h + 8, h + 8, h - 16, h - 16)), 220) << "corner " << i;
    EXPECT_LT(mean(patch, cv::Rect(4, 4, h - 16, h - 16)), 50) << "corner " << i;
  }
}

TEST(CornerPatch, BeyondThePictureIsBlack) {
  auto picture = *Bitmap::create(200, 100);
  cv::Mat(100, 200, CV_8UC4, picture->data()).setTo(cv::Scalar::all(255));
  // A page whose top-left corner lies well beyond the picture's top-left corner.
  const Quad page = {CGPointMake(-150, -120), CGPointMake(180, -100), CGPointMake(190, 90), CGPointMake(-140, 80)};
  const cv::Mat patch = SKCornerPatch(*picture, SKCornerPatchFrameOf(page, 0));
  EXPECT_EQ(cv::countNonZero(patch.reshape(1)), 0);
  const cv::Mat inside = SKCornerPatch(*picture, SKCornerPatchFrameOf(page, 2));
  EXPECT_GT(cv::countNonZero(inside.reshape(1)), 0);
}

TEST(CornerRefiner, RefusesAMissingOrBrokenNetworkWithAClearError) {
  const fs::path dir = fs::temp_directory_path() / ("skanvo-refiner-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path broken = dir / "broken.onnx";
  std::ofstream(broken) << "not a network";
  for (const fs::path& path : {dir / "missing.onnx", broken}) {
    auto loaded = SKCornerRefiner::load(path.string());
    ASSERT_FALSE(loaded) << path;
    EXPECT_EQ(loaded.error().domain, kSKCornerRefinerErrorDomain);
    EXPECT_EQ(loaded.error().code, SKCornerRefinerUnreadableModel);
    EXPECT_NE(loaded.error().message.find(path.string()), std::string::npos) << loaded.error().message;
  }
  // A network that runs but answers with a page's map, not a corner's heat map per patch.
  auto segmenter = SKCornerRefiner::load((kSource / "resources" / "SKPageSegmenter.onnx").string());
  ASSERT_FALSE(segmenter);
  EXPECT_EQ(segmenter.error().code, SKCornerRefinerUnexpectedModel);
  fs::remove_all(dir);
}
