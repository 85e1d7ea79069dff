// Tests of the stack view: thumbnails, pop-in animation and the reported count.
#include <gtest/gtest.h>

#include "HXCamera/ImageStackView.h"
#include "HXCamera/tests/CameraTestSupport.h"
#include "platform/testing/TempHome.h"

namespace {

// Keeps every reported count, so a test can check how often the view reported as well as the
// latest value.
struct CountRecorder : ImageStackViewDelegate {
  std::vector<int> counts;
  void imageStackCountChanged(int count) override { counts.push_back(count); }
};

class ImageStackViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five pictures are one more than the view's four thumbnails, which lets a test overflow them.
    for (int i = 0; i < 5; ++i) {
      files.push_back(writePicture(home.scratch(), "img" + std::to_string(i) + ".jpg", false));
      assets.push_back(std::make_shared<PhotoAsset>(URL::fileURLWithPath(files.back())));
    }
    // Layout runs before the test looks at any frame, and the log is cleared last, so a test sees
    // only the animations it causes itself.
    view = std::make_shared<ImageStackView>(CGRectMake(0, 0, 50, 50));
    view->layoutSubviews();
    view->setDelegate(recorder);
    UIView::clearAnimationLog();
  }

  TempHome home;
  std::vector<std::string> files;
  std::vector<PhotoAssetPtr> assets;
  std::shared_ptr<ImageStackView> view;
  std::shared_ptr<CountRecorder> recorder = std::make_shared<CountRecorder>();
  // The stack is never handed to the view; its changes reach the view through the posted
  // notifications alone.
  std::shared_ptr<ImageStack> stack = std::make_shared<ImageStack>();
};

}  // namespace

TEST_F(ImageStackViewTest, StartsWithOneEmptyFramedThumbnailOnADiagonal) {
  ASSERT_EQ(view->views().size(), 4u);
  EXPECT_EQ(view->views()[0]->alpha(), 1);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(view->views()[i]->alpha(), 0);
  EXPECT_EQ(view->views()[0]->frame(), CGRectMake(6, 6, 40, 40));
  // Thumbnail 0 sits at (6, 6) and thumbnail 3 at (0, 0), which is 2 points up and left for each
  // index. Both are 40 wide, so they fit in the 50 point view.
  EXPECT_EQ(view->views()[3]->frame(), CGRectMake(0, 0, 40, 40));
  EXPECT_EQ(view->views()[3]->layer()->borderWidth(), 1);
  EXPECT_TRUE(view->isUserInteractionEnabled());
}

TEST_F(ImageStackViewTest, FirstPushPopsInThumbnailZero) {
  stack->pushAsset(assets[0], true);
  EXPECT_EQ(recorder->counts, std::vector<int>{1});
  EXPECT_TRUE(view->views()[0]->image());
  EXPECT_EQ(view->views()[0]->alpha(), 1);
  auto log = UIView::animationLog();
  ASSERT_FALSE(log.empty());
  EXPECT_DOUBLE_EQ(log[0].duration, 0.3);
}

TEST_F(ImageStackViewTest, FifthPushAnimatesNothingAndShowsTheNewestFour) {
  for (int i = 0; i < 4; ++i) stack->pushAsset(assets[i], true);
  // The first four pushes may animate, so their entries are removed before the fifth is judged.
  UIView::clearAnimationLog();
  stack->pushAsset(assets[4], true);
  EXPECT_TRUE(UIView::animationLog().empty());
  // The reported count is the size of the stack, 5 here, and is not capped at the four thumbnails.
  EXPECT_EQ(recorder->counts.back(), 5);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(view->views()[i]->image()) << i;
    EXPECT_EQ(view->views()[i]->alpha(), 1);
  }
}

TEST_F(ImageStackViewTest, TwoImagesUseTheBackTwoThumbnails) {
  stack->pushAsset(assets[0], true);
  stack->pushAsset(assets[1], true);
  EXPECT_TRUE(view->views()[0]->image());
  EXPECT_TRUE(view->views()[1]->image());
  EXPECT_EQ(view->views()[2]->alpha(), 0);
  EXPECT_EQ(view->views()[3]->alpha(), 0);
  EXPECT_FALSE(view->views()[3]->image());
}

TEST_F(ImageStackViewTest, DropOfAnOutsiderStillReportsAndResetEmpties) {
  stack->pushAsset(assets[0], true);
  stack->dropAsset(assets[3]);
  // Dropping an asset that is not in the stack still posts, so the unchanged count 1 is reported a
  // second time.
  EXPECT_EQ(recorder->counts, (std::vector<int>{1, 1}));
  stack->resetAssets({});
  EXPECT_EQ(recorder->counts.back(), 0);
  // After the reset thumbnail 0 stays visible without an image, the same state the view starts in.
  EXPECT_EQ(view->views()[0]->alpha(), 1);
  EXPECT_FALSE(view->views()[0]->image());
}

TEST_F(ImageStackViewTest, SilentChangesWaitForTheNextNotification) {
  stack->pushAsset(assets[0], false);
  // Appending through the reference that assets() returns skips pushAsset, so nothing is posted
  // and the view has no cause to refresh.
  stack->assets().push_back(assets[1]);
  EXPECT_TRUE(recorder->counts.empty());
  EXPECT_FALSE(view->views()[0]->image());
}
