// Tests of the rectangle request front ends of the camera: files and frames.
#include <gtest/gtest.h>

#include "HXCamera/HXCameraSessionManager.h"
#include "HXCamera/VisionRectangleDetector.h"
#include "HXCamera/tests/CameraTestSupport.h"
#include "platform/testing/TempHome.h"

TEST(GetQuadrilateral, FindsThePageInUnitCoordinatesOriginBottomLeft) {
  TempHome home;
  auto q = HXCameraSessionManager::getQuadrilateral(URL::fileURLWithPath(writePicture(home.scratch(), "page.jpg", true)));
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->topLeft.x, 80.0 / 320, 0.01);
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
  VisionRectangleDetector::completeImageRequest(handler, 320, 240, [&](std::optional<Quadrilateral> q) {
    ++calls;
    found = q;
  });
  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->topLeft.x, 80, 2);
  EXPECT_NEAR(found->topLeft.y, 200, 2);  // origin bottom left: 240 − 40
}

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
