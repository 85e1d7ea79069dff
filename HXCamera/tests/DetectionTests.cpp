// Tests of the rectangle request front ends of the camera: files and frames.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "HXCamera/HXCameraSessionManager.h"
#include "HXCamera/VisionRectangleDetector.h"
#include "HXCamera/tests/CameraTestSupport.h"
#include "platform/testing/TempHome.h"

TEST(GetQuadrilateral, FindsThePageInUnitCoordinatesOriginBottomLeft) {
  TempHome home;
  auto q = HXCameraSessionManager::getQuadrilateral(URL::fileURLWithPath(writePicture(home.scratch(), "page.jpg", true)));
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->topLeft.x, 80.0 / 320, 0.01);
  // Picture rows count from the top and the result counts from the bottom, so the page's top edge
  // at row 40 of 240 is expected at 1 − 40/240, about 0.83. The tolerance of 0.01 is 3.2 pixels
  // across and 2.4 down.
  EXPECT_NEAR(q->topLeft.y, 1 - 40.0 / 240, 0.01);
  EXPECT_NEAR(q->bottomRight.x, 240.0 / 320, 0.01);
  EXPECT_NEAR(q->bottomRight.y, 1 - 200.0 / 240, 0.01);
}

TEST(GetQuadrilateral, NothingWithoutURLPageOrReadableFile) {
  TempHome home;
  EXPECT_FALSE(HXCameraSessionManager::getQuadrilateral(std::nullopt));
  EXPECT_FALSE(HXCameraSessionManager::getQuadrilateral(URL::fileURLWithPath(writePicture(home.scratch(), "blank.jpg", false))));
  EXPECT_FALSE(HXCameraSessionManager::getQuadrilateral(URL::fileURLWithPath((home.scratch() / "missing.jpg").string())));
}

TEST(VisionRectangleDetector, CompletesSynchronouslyInFramePixels) {
  TempHome home;
  auto source = *CGImageSource::createWithPath(writePicture(home.scratch(), "frame.jpg", true));
  BitmapPtr frame = *source->createImage();
  VNImageRequestHandler handler(frame);
  int calls = 0;
  std::optional<Quadrilateral> found;
  // The lambda writes to locals by reference and the checks follow without running the main loop,
  // so a completion called later would fail the test.
  VisionRectangleDetector::completeImageRequest(handler, 320, 240, [&](std::optional<Quadrilateral> q) {
    ++calls;
    found = q;
  });
  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->topLeft.x, 80, 2);
  EXPECT_NEAR(found->topLeft.y, 200, 2);  // origin bottom left: 240 − 40
}

// A failed read still has to call the completion, and exactly once, so that a caller waiting for
// the answer gets one.
TEST(VisionRectangleDetector, AnswersNothingOnceWhenTheImageCannotBeRead) {
  TempHome home;
  VNImageRequestHandler handler(URL::fileURLWithPath((home.scratch() / "missing.jpg").string()));
  int calls = 0;
  VisionRectangleDetector::completeImageRequest(handler, 10, 10, [&](std::optional<Quadrilateral> q) {
    ++calls;
    EXPECT_FALSE(q);
  });
  EXPECT_EQ(calls, 1);
}

// The JSON-lines tool answers for a file whose name is not UTF-8 (JSON holds text only, so the
// bad byte shows as U+FFFD) instead of stopping on it.
TEST(DetectPagesTool, AFileNameThatIsNotUTF8GetsItsLine) {
  const std::filesystem::path tool = std::filesystem::path(SKANVO_BINARY_DIR) / "bin" / "detect_pages";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "build the detect_pages target first";
  TempHome home;
  // The byte 0xFF never occurs in UTF-8. The escape ends at the dot, which is no hex digit.
  const std::filesystem::path named = home.scratch() / "page-\xff.jpg";
  std::filesystem::copy_file(std::filesystem::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg", named);
  // Single quotes keep the shell from interpreting the paths, which must not contain a single
  // quote themselves. Error output is folded in so that a failed check can print it.
  std::string command = "'" + tool.string() + "' '" + named.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  int status = ::pclose(pipe);
  // The exit code means something only after a normal exit, so that is tested first; a tool killed
  // by a signal fails here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // These three bytes are U+FFFD in UTF-8.
  EXPECT_NE(out.find("page-\xEF\xBF\xBD.jpg"), std::string::npos) << out;
  EXPECT_NE(out.find("\"corners\":[["), std::string::npos) << out;
}
