// The camera screen's small views: the detected-outline overlay, the preview view and the
// padded label.
#include <gtest/gtest.h>

#include "HXCamera/PaddingLabel.h"
#include "HXCamera/PreviewView.h"
#include "HXCamera/QuadrilateralView.h"
#include "platform/avfoundation/ScriptedCaptureBackend.h"

namespace {
// Eight different numbers on a slightly skewed shape, so a swapped corner or a mix-up of x and y
// cannot pass a comparison by chance.
const Quadrilateral kQuad{{10, 20}, {110, 25}, {105, 140}, {12, 130}};

// Takes one point from each path element and skips the closing one, which has none. The first
// point is the end point only for moves and straight lines; a curve would yield a control point
// here. A layer without a path gives an empty list.
std::vector<CGPoint> pathPoints(const CAShapeLayer& layer) {
  std::vector<CGPoint> points;
  if (!layer.path()) return points;
  for (auto& e : layer.path()->elements())
    if (e.type != CGPathElementType::CloseSubpath) points.push_back(e.points[0]);
  return points;
}
}  // namespace

TEST(QuadrilateralView, ShowsNothingUntilAnOutlineIsSet) {
  QuadrilateralView view;
  EXPECT_FALSE(view.quad());
  EXPECT_TRUE(view.quadLayer()->isHidden());
  EXPECT_FALSE(view.quadLayer()->path());
  EXPECT_EQ(view.quadLayer()->lineWidth(), 2.0);
  ASSERT_EQ(view.subviews().size(), 1u);
  EXPECT_EQ(view.quadView()->layer()->sublayers().size(), 1u);
  EXPECT_EQ(view.constraints().size(), 4u);
  // Constraints set in code need this flag off, otherwise the view's autoresizing mask adds
  // constraints of its own that conflict with the four counted above.
  EXPECT_FALSE(view.quadView()->translatesAutoresizingMaskIntoConstraints());
}

TEST(QuadrilateralView, SetGlidesAndClearForgets) {
  QuadrilateralView view(CGRectMake(0, 0, 200, 300));
  view.setEditable(false);
  view.setQuad(kQuad, true);
  EXPECT_EQ(view.quad(), kQuad);
  EXPECT_FALSE(view.quadLayer()->isHidden());
  auto points = pathPoints(*view.quadLayer());
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].x, kQuad.topLeft.x);
  EXPECT_EQ(points[2].y, kQuad.bottomRight.y);
  EXPECT_EQ(view.quadLayer()->path()->elements().back().type, CGPathElementType::CloseSubpath);
  auto glide = std::dynamic_pointer_cast<CABasicAnimation>(view.quadLayer()->animationForKey("path"));
  ASSERT_TRUE(glide);
  EXPECT_EQ(glide->keyPath(), "path");
  EXPECT_EQ(glide->duration(), 0.2);
  // With no start value, Core Animation begins from what the layer currently shows, so the outline
  // moves on from its last place.
  EXPECT_FALSE(glide->fromValue().has_value());
  EXPECT_FALSE(view.quadLayer()->fillColor()) << "editable assigned: never filled";

  view.clearQuad();
  EXPECT_FALSE(view.quad());
  EXPECT_TRUE(view.quadLayer()->isHidden());
  EXPECT_FALSE(view.quadLayer()->path());
  // A new size after clearing draws nothing.
  view.setFrame(CGRectMake(0, 0, 400, 500));
  // Called by hand because no window lays the view out here. A redraw from a leftover outline
  // would show in the two checks below.
  view.layoutSubviews();
  EXPECT_TRUE(view.quadLayer()->isHidden());
  EXPECT_FALSE(view.quadLayer()->path());
}

TEST(QuadrilateralView, EditableAndLayoutRedrawOnlyWhatIsStored) {
  QuadrilateralView view(CGRectMake(0, 0, 200, 300));
  view.setEditable(true);
  EXPECT_FALSE(view.quadLayer()->fillColor());
  EXPECT_TRUE(view.quadLayer()->isHidden()) << "nothing stored, nothing shown";

  view.setQuad(kQuad, false);
  view.layoutSubviews();
  EXPECT_EQ(view.quadLayer()->frame().size.width, 200);
  view.setFrame(CGRectMake(0, 0, 320, 480));
  view.layoutSubviews();
  EXPECT_EQ(view.quadLayer()->frame().size.width, 320);
  EXPECT_EQ(view.quadLayer()->frame().size.height, 480);
  EXPECT_FALSE(view.quadLayer()->animationForKey("path")) << "a layout redraw is not animated";
  // Layout resizes the layer but does not scale the outline: the corner stays at x 110 although
  // the width went from 200 to 320.
  EXPECT_EQ(pathPoints(*view.quadLayer())[1].x, kQuad.topRight.x);
}

TEST(PreviewView, ForwardsTheSessionToItsLayer) {
  auto backend = ScriptedCaptureBackend::create();
  auto session = AVCaptureSession::create(backend);
  PreviewView view;
  ASSERT_TRUE(view.videoPreviewLayer());
  // The preview layer is the view's own layer, not a sublayer, and the session set on the view is
  // read back from it below.
  EXPECT_EQ(view.layer(), view.videoPreviewLayer());
  view.setSession(session);
  EXPECT_EQ(view.session(), session);
  EXPECT_EQ(view.videoPreviewLayer()->session(), session);
  view.setSession(nullptr);
  EXPECT_EQ(view.videoPreviewLayer()->session(), nullptr);
}

TEST(PaddingLabel, InsetsGrowTheIntrinsicSize) {
  PaddingLabel padded(4, 4, 4, 4);
  UILabel plain;
  padded.setText("Flash Auto");
  plain.setText("Flash Auto");
  CGSize a = padded.intrinsicContentSize(), b = plain.intrinsicContentSize();
  // Left and right insets of 4 add 8 to the width, and top and bottom add 8 to the height.
  EXPECT_EQ(a.width, b.width + 8);
  EXPECT_EQ(a.height, b.height + 8);
  padded.setLeftInset(10);
  // Left 10 plus right 4 makes 14. The size is asked for again right after the setter, so it has
  // to follow the current inset.
  EXPECT_EQ(padded.intrinsicContentSize().width, b.width + 14);
}
