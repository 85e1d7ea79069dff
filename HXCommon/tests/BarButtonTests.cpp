// The navigation-bar button factories with the shipped arrow images: sizes and insets as the
// buttons lay them out, the arrows tinted with the title colour, the action sent on a tap; and
// the shipped arrow files are exactly what tools/ArrowImages.h draws.
#include <gtest/gtest.h>

#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIBarButtonItem+HXBase.h"
#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "tools/ArrowImages.h"

namespace {

// Measures the title in a label with the 16-point bold font, so the expected button widths follow
// the font's real metrics instead of fixed numbers.
CGFloat boldTitleWidth(const std::string& title) {
  UILabel label;
  label.setFont(UIFont::boldSystemFontOfSize(16));
  label.setText(title);
  label.sizeToFit();
  return label.bounds().size.width;
}

// Gives null when the item's custom view is not a button, which the callers' assertions then
// report.
std::shared_ptr<UIButton> buttonOf(const UIBarButtonItemPtr& item) {
  return std::dynamic_pointer_cast<UIButton>(item->customView());
}

// The colour of the most opaque pixel: the arrow's stroke.
UIColor strokeColour(const UIImage& image) {
  // The scan starts from a fully transparent value and replaces it only on a strictly higher
  // alpha, so the first of several equally opaque pixels wins.
  const Bitmap& bm = *image.CGImage();
  uint32_t best = 0;
  for (int y = 0; y < bm.height(); ++y)
    for (int x = 0; x < bm.width(); ++x)
      if (SKAlpha(bm.pixel(x, y)) > SKAlpha(best)) best = bm.pixel(x, y);
  // The colour channels are stored multiplied by alpha, so they are divided by it again: red 128
  // at alpha 128 gives 1.0, the full tint. The image needs at least one visible pixel, or this
  // divides by zero.
  const double a = SKAlpha(best) / 255.0;
  return UIColor(SKRed(best) / 255.0 / a, SKGreen(best) / 255.0 / a, SKBlue(best) / 255.0 / a, a);
}

// Stands in for the object a button acts on. The test's action raises the count.
struct Target {
  int taps = 0;
};

}  // namespace

TEST(ArrowImages, ShippedFilesAreTheDrawnArrows) {
  auto bundle = HXCommonResources::frameworkResourceBundle();
  ASSERT_TRUE(bundle);
  for (bool left : {true, false}) {
    const char* name = left ? "HXCommon_LessThan" : "HXCommon_GreaterThan";
    auto shipped = HXCommonResources::imageNamed(name, bundle);
    ASSERT_TRUE(shipped) << name;
    // Draws the same arrow afresh. Sizes are asserted before the pixel loop, since it reads both
    // bitmaps with the coordinates of the first.
    auto drawn = drawArrowImage(left);
    ASSERT_TRUE(drawn) << name;
    const Bitmap &a = *shipped->CGImage(), &b = *(*drawn)->CGImage();
    ASSERT_EQ(a.width(), kArrowImageWidth) << name;
    ASSERT_EQ(a.height(), kArrowImageHeight) << name;
    ASSERT_EQ(b.width(), a.width());
    ASSERT_EQ(b.height(), a.height());
    // Differences are counted and checked once, so a changed drawing gives one message per image
    // instead of one for each pixel.
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    EXPECT_EQ(differing, 0) << name << ": run draw_arrows resources/com.halvorix.HXCommon.bundle";
    // "<" has its tip on the left, ">" on the right.
    const int row = kArrowImageHeight / 2;
    // The columns mirror each other: 2 from the left edge for one arrow, width - 3 for the other.
    // On the middle row the stroke must be there, while the opposite side must be almost clear, so
    // swapped files fail.
    EXPECT_GT(SKAlpha(a.pixel(left ? 2 : kArrowImageWidth - 3, row)), 128u) << name;
    EXPECT_LT(SKAlpha(a.pixel(left ? kArrowImageWidth - 2 : 1, row)), 16u) << name;
  }
}

TEST(BarButtonFactories, ArrowButtonsSizeAndInsetTheirParts) {
  const UIColor red(1, 0, 0, 1);
  auto target = std::make_shared<Target>();
  // The action holds a plain pointer and so does not own the target. The shared pointer in this
  // test keeps it alive through the taps.
  Target* counter = target.get();
  auto tap = [counter](UIControl&) { counter->taps++; };
  const CGFloat L = boldTitleWidth("Back");

  auto back = buttonOf(UIBarButtonItem_HXBase::ios7StyleBackButtonWithTitleAndColorTargetAction("Back", red, target, tap));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->imageForState(UIControlStateNormal)) << "the arrow image is missing";
  EXPECT_EQ(back->imageForState(UIControlStateNormal)->size().width, 12);
  EXPECT_EQ(back->bounds(), CGRectMake(0, 0, L + 22, 30));  // L + 10 + the 12-point arrow
  EXPECT_EQ(back->titleEdgeInsets(), UIEdgeInsetsMake(0, -15, 0, 0));
  EXPECT_EQ(back->imageEdgeInsets(), UIEdgeInsetsMake(0, -25, 0, 0));
  EXPECT_EQ(strokeColour(*back->imageForState(UIControlStateNormal)), red);
  EXPECT_EQ(back->titleColorForState(UIControlStateNormal), red);
  EXPECT_EQ(back->titleColorForState(UIControlStateDisabled), UIColor::lightGrayColor());

  auto forward = buttonOf(
      UIBarButtonItem_HXBase::ios7StyleForwardButtonWithTitleAndColorTargetAction("Next", red, target, tap));
  ASSERT_TRUE(forward && forward->imageForState(UIControlStateNormal));
  EXPECT_EQ(forward->bounds(), CGRectMake(0, 0, boldTitleWidth("Next") + 22, 30));
  // The insets are compared with the laid-out widths of image and title, so layout has to run
  // before the frames are read.
  forward->layoutIfNeeded();
  const CGFloat iv = forward->imageView()->frame().size.width, tl = forward->titleLabel()->frame().size.width;
  EXPECT_GT(iv, 0);
  EXPECT_GT(tl, 0);
  // These insets swap the two parts, putting the title before the arrow. With an arrow 12 wide and
  // a title 40 wide, the title insets are -17 left and -8 right, the image insets 45 left and -60
  // right.
  EXPECT_EQ(forward->titleEdgeInsets(), UIEdgeInsetsMake(0, -5 - iv, 0, iv - 20));
  EXPECT_EQ(forward->imageEdgeInsets(), UIEdgeInsetsMake(0, tl + 5, 0, -20 - tl));
  EXPECT_EQ(strokeColour(*forward->imageForState(UIControlStateNormal)), red);

  // Both buttons share one action and one target, so a count of 2 shows that each sent it once.
  back->sendActionsForControlEvents(UIControlEventTouchUpInside);
  forward->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(target->taps, 2);
}
