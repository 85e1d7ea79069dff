// The held-out generator draws what its header promises: the same photo for the same numbers,
// true corners inside the frame around a page of the class's kind and size, and GIMP patterns
// read pixel for pixel.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/detection/HeldOutMaterial.h"
#include "bench/detection/HeldOutScenes.h"

namespace {

// Requested frame, longer side across. A scene may come back turned to 480 × 640, so the tests
// take their bounds from the photo itself.
constexpr int kWidth = 640, kHeight = 480;

// contourArea takes float or int points, so the double corners are narrowed first. Its result is
// unsigned, so clockwise and anticlockwise outlines measure the same.
double area(const std::array<cv::Point2d, 4>& q) {
  std::vector<cv::Point2f> v(q.begin(), q.end());
  return cv::contourArea(v);
}

TEST(HeldOutScenes, SameNumbersDrawTheSamePhoto) {
  const Scene a = generateHeldOutScene(11, HeldOutClass::kCluttered, 3, kWidth, kHeight);
  const Scene b = generateHeldOutScene(11, HeldOutClass::kCluttered, 3, kWidth, kHeight);
  const Scene other = generateHeldOutScene(11, HeldOutClass::kCluttered, 4, kWidth, kHeight);
  // Asserted, not expected: cv::norm throws on two pictures of different sizes.
  ASSERT_EQ(a.upright.size(), b.upright.size());
  // The infinity norm is the largest difference in any channel, so 0 means the pictures are
  // identical.
  EXPECT_EQ(cv::norm(a.upright, b.upright, cv::NORM_INF), 0);
  EXPECT_EQ(a.corners, b.corners);
  // The size test comes first so that norm only runs on pictures of equal size; a turned photo
  // already counts as different.
  EXPECT_TRUE(a.upright.size() != other.upright.size() || cv::norm(a.upright, other.upright, cv::NORM_L1) > 0);
}

TEST(HeldOutScenes, EveryClassFramesItsPageInsideThePhoto) {
  for (int c = 0; c < kHeldOutClassCount; ++c) {
    for (int index = 0; index < 2; ++index) {
      const auto cls = static_cast<HeldOutClass>(c);
      const Scene s = generateHeldOutScene(5, cls, index, kWidth, kHeight);
      SCOPED_TRACE(std::string(heldOutClassName(cls)) + " " + std::to_string(index));
      const cv::Size size = s.upright.size();
      EXPECT_TRUE(size == cv::Size(kWidth, kHeight) || size == cv::Size(kHeight, kWidth));
      for (const auto& p : s.corners) {
        EXPECT_GE(p.x, 0);
        EXPECT_GE(p.y, 0);
        // The last pixel index is the limit: 639 across a 640-wide photo, not 640.
        EXPECT_LE(p.x, size.width - 1);
        EXPECT_LE(p.y, size.height - 1);
      }
      std::vector<cv::Point2f> outline(s.corners.begin(), s.corners.end());
      EXPECT_TRUE(cv::isContourConvex(outline));
      const double share = area(s.corners) / (double(size.width) * size.height);
      // At 640 × 480 these limits are 6144 and 291840 pixels.
      EXPECT_GT(share, 0.02);
      EXPECT_LT(share, 0.95);
      // The page's own aspect is kept by its true outline, up to the camera's foreshortening.
      const double sideA = cv::norm(s.corners[1] - s.corners[0]), sideB = cv::norm(s.corners[3] - s.corners[0]);
      const double own = s.pageSize.width / s.pageSize.height;
      // Comparing logarithms treats too wide and too narrow alike: 0.6 allows a factor of about
      // 1.82 either way. A 210 × 297 page (0.707) passes with side ratios from about 0.39 to 1.29.
      // Corners 0 to 1 must span the page's width and 0 to 3 its height.
      EXPECT_NEAR(std::log(sideA / sideB), std::log(own), 0.6);
      if (cls == HeldOutClass::kReceiptsSmall) {
        EXPECT_TRUE(s.pageKind == "receipt" || s.pageKind == "card" || s.pageKind == "notepad") << s.pageKind;
      }
      if (cls == HeldOutClass::kStacked) {
        EXPECT_FALSE(s.under.empty());
      }
    }
  }
}

TEST(HeldOutScenes, TheTruePageIsWhereThePaperIs) {
  // A plain light page on a dark ground: the inside of the true outline is brighter than a band
  // just outside it, wherever no hand or shadow lies (most of the band).
  const Scene s = generateHeldOutScene(5, HeldOutClass::kDark, 0, kWidth, kHeight);
  cv::Mat grey, inside(s.upright.size(), CV_8U, cv::Scalar(0)), around(s.upright.size(), CV_8U, cv::Scalar(0));
  cv::cvtColor(s.upright, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Point> outline;
  for (const auto& p : s.corners) outline.emplace_back(cv::Point(int(std::lround(p.x)), int(std::lround(p.y))));
  cv::fillConvexPoly(inside, outline, cv::Scalar(255));
  cv::Mat grown;
  // An empty kernel means 3 × 3, so eight rounds grow the page by 8 pixels on every side.
  cv::dilate(inside, grown, cv::Mat(), cv::Point(-1, -1), 8);
  // The ring is cut from the full page, so this must come before the erosion; otherwise the page's
  // own rim would count as ground.
  around = grown - inside;
  // Dropping 4 pixels keeps blended edge pixels and small rounding errors in the corners out of
  // the page's mean.
  cv::erode(inside, inside, cv::Mat(), cv::Point(-1, -1), 4);
  EXPECT_GT(cv::mean(grey, inside)[0], cv::mean(grey, around)[0] + 20);
}

TEST(HeldOutMaterial, ReadsGimpPatternsPixelForPixel) {
  // The process number keeps test runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("heldout-pat-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& magic, uint32_t depth) {
    const std::string title = "two by one";
    // Five 32-bit numbers and the 4-byte magic make 24; the title's 10 characters and its closing
    // zero bring the header to 35.
    const uint32_t header = 24 + uint32_t(title.size()) + 1;
    std::string bytes;
    // Header size, version, width, height and bytes per pixel, each written high byte first: 35
    // becomes 00 00 00 23 in hex.
    for (uint32_t v : {header, 1u, 2u, 1u, depth}) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((v >> shift) & 0xff));
    }
    bytes += magic + title + '\0';
    const unsigned char pixels[] = {10, 20, 30, 40, 50, 60};
    // Depth 3 writes all six bytes; depth 1 writes only 10 and 20, one per pixel.
    bytes.append(reinterpret_cast<const char*>(pixels), 2 * depth);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed to the reader.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  const cv::Mat rgb = readGimpPattern(write("rgb.pat", "GPAT", 3));
  ASSERT_EQ(rgb.size(), cv::Size(2, 1));
  EXPECT_EQ(rgb.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));  // stored RGB, read as BGR
  EXPECT_EQ(rgb.at<cv::Vec3b>(0, 1), cv::Vec3b(60, 50, 40));
  const cv::Mat grey = readGimpPattern(write("grey.pat", "GPAT", 1));
  ASSERT_EQ(grey.size(), cv::Size(2, 1));
  // The single grey byte is repeated in all three channels.
  EXPECT_EQ(grey.at<cv::Vec3b>(0, 1), cv::Vec3b(20, 20, 20));
  // Only the magic differs from the readable colour file, so the empty result comes from that
  // check.
  EXPECT_TRUE(readGimpPattern(write("bad.pat", "GBRH", 3)).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

struct HarnessRun {
  // Stays -1 when the pipe can't be opened, and is set to -1 when the shell ends by a signal, so
  // it never looks like a normal exit code.
  int status = -1;
  std::string out;
};

// Runs this build's accuracy harness with `arguments`, standard error folded in.
HarnessRun runHarness(const std::string& arguments) {
  // The arguments go through the shell unquoted, so they must not hold spaces or shell characters
  // within one value. Input from /dev/null keeps the harness from waiting on a terminal.
  const std::string line = std::string(SKANVO_BINARY_DIR) + "/bin/detection_accuracy " + arguments + " 2>&1 </dev/null";
  HarnessRun run;
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // The output is read to its end first, as closing early could break the harness's writes. pclose
  // returns a wait status, not the exit code, hence the macros below.
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST(HeldOutScenesHarness, ScoresEveryClassOfTheThirdGeneratorOnBothPaths) {
  const auto dir = std::filesystem::temp_directory_path() / ("heldout-harness-" + std::to_string(::getpid()));
  for (const char* path : {"still", "camera"}) {
    SCOPED_TRACE(path);
    const HarnessRun run = runHarness(std::string("--scenes third --path ") + path +
                                      " --count 1 --seed 3 --size 640x480 --threads 2 --keep " + dir.string());
    ASSERT_EQ(run.status, 0) << run.out;
    for (int c = 0; c < kHeldOutClassCount; ++c) {
      const std::string name = heldOutClassName(static_cast<HeldOutClass>(c));
      // The leading line break and trailing blank match the whole name at the start of a line, so
      // a longer name or a mention elsewhere does not count.
      EXPECT_NE(run.out.find("\n" + name + " "), std::string::npos) << name << "\n" << run.out;
      // The photo the class was scored on is a JPEG the product reads like any other.
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / (name + "-0.jpg"))) << name;
    }
    EXPECT_NE(run.out.find("\noverall "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("by page kind:"), std::string::npos) << run.out;
  }
  std::filesystem::remove_all(dir);
}

TEST(HeldOutScenesHarness, RefusesAnUnknownGenerator) {
  const HarnessRun run = runHarness("--scenes fourth --count 1");
  // Exactly 2 shows that the harness ran and refused; a failed launch would give another status.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("--scenes is first, second or third"), std::string::npos) << run.out;
}

}  // namespace
